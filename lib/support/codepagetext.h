// Byte forms of text: a zero-terminated wide-character copy, a counted
// code-page string of at most 255 characters, and the length-prefixed byte
// and text fields that record streams write to a data stream.
#ifndef SUPPORT_CODEPAGETEXT_H
#define SUPPORT_CODEPAGETEXT_H

#include <QByteArray>
#include <QString>

class QDataStream;
class QTextCodec;

// A new array of length(s) + 1 elements (freed with delete[]): one element
// per code point, then zeros.
wchar_t* QString2wchar_t(const QString& s);

// Counted string in a 256-byte buffer: out[0] the count, then the bytes of
// codec's conversion of the first 255 characters. A codec that gives more
// bytes than characters gets its byte count as the count, cut at 255 bytes,
// so that the buffer is never overrun and dchars2u reads what was written.
void u2dchars(const QString& s, unsigned char* out, QTextCodec* codec);
QString dchars2u(const char* in, QTextCodec* codec);

// Fields of a data stream, written and read as raw bytes: a signed 32-bit
// little-endian byte count N, then N bytes (raw, UTF-8, or windows-1251).
// Each is true only when the whole field went through; a negative N is
// refused, and the bytes of a large N are read as they come, so a stream
// that ends early costs no allocation of N bytes.
bool writebta2stream(QDataStream* stream, QByteArray& bytes);
bool readbtastream(QDataStream* stream, QByteArray& bytes);
bool writestr2stream(QDataStream* stream, const QString& s, bool utf8);
bool readstrstream(QDataStream* stream, QString& s, bool utf8);

#endif
