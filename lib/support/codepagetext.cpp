/*
 * Converts text to and from byte forms, with writeField and readField holding the length-prefixed
 * layout for the four stream functions. Those functions only choose the encoding around the
 * helpers, so a change of layout belongs in both helpers together. u2dchars and dchars2u are a
 * separate pair built on a leading count byte, and need the same codec on both sides for the text
 * to come back.
 */
#include "support/codepagetext.h"

#include <QDataStream>
#include <QTextCodec>
#include <QVector>
#include <QtEndian>

#include <string.h>

// Bytes of a field body read at a time: the array grows only as far as the
// stream actually delivers.
static const int kReadChunk = 1 << 16;

static const char kCyrillicCodec[] = "windows-1251";

wchar_t* QString2wchar_t(const QString& s)
{
    // The trailing () zeroes the array and so supplies the terminator. With a 4-byte wchar_t, a
    // text of length 2 that is one surrogate pair gets three elements, of which the last two stay
    // zero.
    wchar_t* out = new wchar_t[s.length() + 1]();
    if (sizeof(wchar_t) == 4) {
        const QVector<uint> ucs4 = s.toUcs4();
        for (int i = 0; i < ucs4.size(); ++i)
            out[i] = (wchar_t) ucs4[i];
    } else {
        for (int i = 0; i < s.length(); ++i)
            out[i] = (wchar_t) s.at(i).unicode();
    }
    return out;
}

void u2dchars(const QString& s, unsigned char* out, QTextCodec* codec)
{
    if (out == nullptr)
        return;
    // Set before the codec is tested, so that a null codec still leaves a valid empty string.
    out[0] = 0;
    if (codec == nullptr)
        return;
    const int chars = qMin(s.length(), 255);
    const QByteArray bytes = codec->fromUnicode(s.left(chars));
    const int n = qMin(bytes.size(), 255);
    out[0] = (unsigned char) (bytes.size() == chars ? chars : n);
    memcpy(out + 1, bytes.constData(), (size_t) n);
}

QString dchars2u(const char* in, QTextCodec* codec)
{
    if (in == nullptr || codec == nullptr)
        return QString();
    // Without the cast, counts of 128 to 255 would turn negative where char is signed.
    const int count = (unsigned char) in[0];
    if (count == 0)
        return QString();
    return codec->toUnicode(in + 1, count);
}

static bool writeField(QDataStream* stream, const QByteArray& bytes)
{
    if (stream == nullptr)
        return false;
    char len[4];
    qToLittleEndian<qint32>((qint32) bytes.size(), len);
    if (stream->writeRawData(len, 4) != 4)
        return false;
    if (bytes.isEmpty())
        return true;
    return stream->writeRawData(bytes.constData(), bytes.size()) == bytes.size();
}

// Reads one field body into out; false (out without meaning) when the
// count is negative or the stream ends first.
static bool readField(QDataStream* stream, QByteArray& out, bool& gotLength)
{
    gotLength = false;
    if (stream == nullptr)
        return false;
    char len[4];
    if (stream->readRawData(len, 4) != 4)
        return false;
    gotLength = true;
    const qint32 n = qFromLittleEndian<qint32>(len);
    if (n < 0)
        return false;
    out.clear();
    int have = 0;
    // A count of 70000 is read as 65536 and then 4464 bytes. A short read ends the loop, and the
    // array is cut back to the bytes that really arrived.
    while (have < n) {
        const int chunk = qMin(kReadChunk, n - have);
        out.resize(have + chunk);
        const int got = stream->readRawData(out.data() + have, chunk);
        if (got <= 0) {
            out.resize(have);
            return false;
        }
        have += got;
        if (got < chunk) {
            out.resize(have);
            return false;
        }
    }
    return true;
}

bool writebta2stream(QDataStream* stream, QByteArray& bytes)
{
    return writeField(stream, bytes);
}

bool readbtastream(QDataStream* stream, QByteArray& bytes)
{
    QByteArray got;
    bool gotLength;
    const bool ok = readField(stream, got, gotLength);
    // Once the count has been read, bytes is replaced even on failure: by the part that arrived,
    // or by an empty array for a negative count. If the count itself is cut short, bytes keeps its
    // old value.
    if (gotLength)
        bytes = got;
    return ok;
}

bool writestr2stream(QDataStream* stream, const QString& s, bool utf8)
{
    if (utf8)
        return writeField(stream, s.toUtf8());
    QTextCodec* codec = QTextCodec::codecForName(kCyrillicCodec);
    if (codec == nullptr)
        return false;
    return writeField(stream, codec->fromUnicode(s));
}

bool readstrstream(QDataStream* stream, QString& s, bool utf8)
{
    QByteArray got;
    bool gotLength;
    // s changes only on success, unlike the array in readbtastream.
    if (!readField(stream, got, gotLength))
        return false;
    if (utf8) {
        s = QString::fromUtf8(got);
        return true;
    }
    QTextCodec* codec = QTextCodec::codecForName(kCyrillicCodec);
    if (codec == nullptr)
        return false;
    s = codec->toUnicode(got);
    return true;
}
