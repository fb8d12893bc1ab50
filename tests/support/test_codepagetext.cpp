// Code-page byte strings and the length-prefixed fields of data streams,
// checked byte for byte.
#include "support/codepagetext.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QTextCodec>

#include <string.h>

namespace {

// Six letters that take one byte each in windows-1251 and two each in UTF-8, so the same text
// yields a count of 6 or of 12 below.
const QString kCyrillic = QString::fromUtf8("Привет");

// The list holds ints because values such as 0xCF do not fit a signed char and would be refused as
// narrowing inside braces. The cast in the loop keeps the low eight bits of each.
QByteArray Bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append((char) v);
    return out;
}

}  // namespace

TEST(CodePageText, TextFieldsByteForByte)
{
    // Each expected field opens with a four-byte count, lowest byte first, and the count is of
    // encoded bytes, not of characters: the same six letters give 6 in the code page and 12 in
    // UTF-8. There is no terminator, so an empty text is four zero bytes.
    struct Case {
        const char* name;
        QString text;
        bool utf8;
        QByteArray bytes;
    } cases[] = {
        {"empty, UTF-8", QString(), true, Bytes({0, 0, 0, 0})},
        {"empty, code page", QString(), false, Bytes({0, 0, 0, 0})},
        {"abc, UTF-8", QStringLiteral("abc"), true, Bytes({3, 0, 0, 0, 0x61, 0x62, 0x63})},
        {"Cyrillic, code page", kCyrillic, false, Bytes({6, 0, 0, 0, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
        {"Cyrillic, UTF-8", kCyrillic, true,
         Bytes({12, 0, 0, 0, 0xD0, 0x9F, 0xD1, 0x80, 0xD0, 0xB8, 0xD0, 0xB2, 0xD0, 0xB5, 0xD1, 0x82})},
    };
    for (const Case& c : cases) {
        QByteArray wire;
        {
            // The inner block ends the writing stream before the array it fills is compared and
            // read again.
            QDataStream out(&wire, QIODevice::WriteOnly);
            // The stream's own byte order plays no part in the fields.
            out.setByteOrder(QDataStream::BigEndian);
            ASSERT_TRUE(writestr2stream(&out, c.text, c.utf8)) << c.name;
        }
        EXPECT_EQ(wire, c.bytes) << c.name;

        QDataStream in(wire);
        // The target starts non-empty so that the two empty rows prove something: a zero count has
        // to clear the old text, not just leave it.
        QString back = QStringLiteral("old");
        ASSERT_TRUE(readstrstream(&in, back, c.utf8)) << c.name;
        EXPECT_EQ(back, c.text) << c.name;
        // The reader has to consume the count and exactly that many bytes. One byte more or less
        // would put a following field out of step.
        EXPECT_TRUE(in.atEnd()) << c.name;
    }
}

TEST(CodePageText, FieldsFollowEachOtherAndShortStreamsFail)
{
    QByteArray wire;
    {
        QDataStream out(&wire, QIODevice::WriteOnly);
        // The zero byte in front would end a C string at once, so this only passes if the length
        // comes from the array.
        QByteArray raw = Bytes({0x00, 0xFF, 0x10});
        ASSERT_TRUE(writebta2stream(&out, raw));
        ASSERT_TRUE(writestr2stream(&out, QStringLiteral("ok"), false));
    }
    EXPECT_EQ(wire, Bytes({3, 0, 0, 0, 0x00, 0xFF, 0x10, 2, 0, 0, 0, 'o', 'k'}));
    {
        QDataStream in(wire);
        QByteArray raw;
        QString text;
        ASSERT_TRUE(readbtastream(&in, raw));
        EXPECT_EQ(raw, Bytes({0x00, 0xFF, 0x10}));
        ASSERT_TRUE(readstrstream(&in, text, false));
        EXPECT_EQ(text, QStringLiteral("ok"));
    }

    // Read as a signed number with the lowest byte first, FF FF FF FF is -1 and FF FF FF 7F is
    // 2147483647. The second has only three bytes behind it, so the reader has to fail on a count
    // it cannot satisfy.
    struct Case {
        const char* name;
        QByteArray wire;
        bool lengthCame;
    } cases[] = {
        {"ends inside the length", Bytes({3, 0}), false},
        {"ends inside the bytes", Bytes({3, 0, 0, 0, 'a', 'b'}), true},
        {"negative length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), true},
        {"length far past the stream", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}), true},
    };
    for (const Case& c : cases) {
        QDataStream in(c.wire);
        QByteArray raw = "keep";
        EXPECT_FALSE(readbtastream(&in, raw)) << c.name;
        // Only when the count itself is cut short must the byte array keep its old content. In the
        // other rows the test leaves open what a failed read puts there.
        if (!c.lengthCame) {
            EXPECT_EQ(raw, QByteArray("keep")) << c.name;
        }

        // A second stream, because the first has already moved on and may carry an error status.
        // Text is held to a stricter rule than raw bytes: the target stays as it was in all four
        // rows.
        QDataStream in2(c.wire);
        QString text = QStringLiteral("keep");
        EXPECT_FALSE(readstrstream(&in2, text, true)) << c.name;
        EXPECT_EQ(text, QStringLiteral("keep")) << c.name;
    }

    // A stream that takes no bytes.
    QByteArray fixed;
    // The buffer is opened for reading only, so writes to it fail, and both writers have to pass
    // that on as false.
    QBuffer device(&fixed);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QDataStream readOnly(&device);
    QByteArray raw = "x";
    EXPECT_FALSE(writebta2stream(&readOnly, raw));
    EXPECT_FALSE(writestr2stream(&readOnly, QStringLiteral("x"), true));
}

TEST(CodePageText, CountedStrings)
{
    QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
    ASSERT_NE(cp1251, nullptr);
    // One count byte, up to 255 text bytes and a guard byte at index 256 that must never change.
    unsigned char buf[257];

    // The fill value shows which bytes were touched: whatever u2dchars leaves alone still reads
    // 0xAA.
    memset(buf, 0xAA, sizeof buf);
    u2dchars(kCyrillic, buf, cp1251);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(QByteArray((const char*) buf + 1, 7), Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0xAA}))
        << "nothing written after the count-th byte";
    EXPECT_EQ(dchars2u((const char*) buf, cp1251), kCyrillic);

    // The 'y' at index 254 marks the last character that fits. The count in buf[0] shifts the text
    // by one, so it lands in buf[255], while the 45 characters after it are dropped.
    const QString long300 = QString(300, QLatin1Char('z')).replace(254, 1, QLatin1Char('y'));
    memset(buf, 0xAA, sizeof buf);
    u2dchars(long300, buf, cp1251);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[255], 'y');  // the 255th character is the last one written
    EXPECT_EQ(buf[256], 0xAA);
    EXPECT_EQ(dchars2u((const char*) buf, cp1251), long300.left(255));

    // The count says how many bytes are read, whatever follows them.
    char counted[256];
    memset(counted, 'q', sizeof counted);
    // Where char is signed, 200 is stored as -56. The reader has to take the count as unsigned to
    // get 200 characters out.
    counted[0] = (char) 200;
    EXPECT_EQ(dchars2u(counted, cp1251), QString(200, QLatin1Char('q')));
    counted[0] = 0;
    EXPECT_TRUE(dchars2u(counted, cp1251).isEmpty());

    // A codec of several bytes a character never overruns the buffer.
    memset(buf, 0xAA, sizeof buf);
    // 200 letters of two bytes make 400 bytes, cut to 255. As 255 is odd, the cut falls inside a
    // character, and only the count and the guard byte are checked here.
    u2dchars(QString(200, QChar(0x416)), buf, QTextCodec::codecForName("UTF-8"));
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[256], 0xAA);
}

TEST(CodePageText, WideCharacterCopy)
{
    // The caller owns the returned array and frees it with delete[]. An empty text still gives an
    // array, holding just the terminator.
    wchar_t* empty = QString2wchar_t(QString());
    EXPECT_EQ(empty[0], L'\0');
    delete[] empty;

    // A character above U+FFFF is one element for its two UTF-16 units.
    const QString s = QStringLiteral("a") + QChar(0x416) + QString::fromUcs4(U"\U0001F600");
    ASSERT_EQ(s.length(), 4);
    wchar_t* w = QString2wchar_t(s);
    // The expected positions rest on a four-byte wchar_t. With two bytes the last character would
    // need two elements and the terminator would move from w[3] to w[4].
    ASSERT_EQ(sizeof(wchar_t), 4u);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(w[1], (wchar_t) 0x416);
    EXPECT_EQ(w[2], (wchar_t) 0x1F600);
    EXPECT_EQ(w[3], L'\0');
    delete[] w;
}
