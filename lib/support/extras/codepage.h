// Russian text in the two 8-bit Cyrillic code pages, CP866 ("IBM 866") and
// windows-1251: byte conversion between them by letter arithmetic, telling
// which page a text is in, Unicode conversion through Qt's codecs, and the
// key-by-key mapping between the Russian and the US keyboard layouts.
#ifndef SUPPORT_EXTRAS_CODEPAGE_H
#define SUPPORT_EXTRAS_CODEPAGE_H

#include <QByteArray>
#include <QChar>
#include <QString>

// Only the Russian letters move; every other byte stays as it is.
void cp866to1251_ch(unsigned char& c);
void cp1251to866_ch(unsigned char& c);
void cp866to1251(QByteArray& text);
void cp1251to866(QByteArray& text);

// A text counts as being in the page when more than threshold of its bytes
// are letters there but not Russian letters in the other page. With convert,
// a detected text (or target, which is always a copy of source) is turned
// into the other page.
bool detectrus866(QByteArray& text, bool convert, int threshold);
bool detectrus866(const QByteArray& source, QByteArray& target, bool convert, int threshold);
bool detectrus1251(QByteArray& text, bool convert, int threshold);
bool detectrus1251(const QByteArray& source, QByteArray& target, bool convert, int threshold);

QByteArray utocp866(const QString& s);
QString cp866tou(const QByteArray& s);
unsigned char utocp866_ch(const QChar& c);
QChar cp866tou_ch(unsigned char c);
QByteArray utocp1251(const QString& s);
QString cp1251tou(const QByteArray& s);
unsigned char utocp1251_ch(const QChar& c);
QChar cp1251tou_ch(unsigned char c);

// The Latin letter on the key of a windows-1251 letter, or 0.
unsigned char rus2eng(unsigned char c);
// The windows-1251 letter on the key of an ASCII letter (and, with
// punctuation, of the 14 punctuation keys that carry letters), or c itself.
unsigned char eng2rus(unsigned char c, bool punctuation);

#endif
