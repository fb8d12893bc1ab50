/*
 * Checks the conversion of Russian text between CP866, windows-1251 and Unicode, the guess at
 * which page a byte string uses, and the mappings between Russian and Latin letters by key or by
 * shape. The first test derives its expected bytes from Qt's codecs, while the later ones mostly
 * spell theirs out. Many of the tested functions change their argument in place, so the tests work
 * on copies and compare with the original afterwards. The mappings are not all inverses of each
 * other, and several cases pin down exactly where a round trip changes the text.
 */
#include "support/extras/codepage.h"
#include "support/extras/translit.h"

#include <gtest/gtest.h>

#include <QTextCodec>

// The 64 letters from А to я lie in one run, but Ё and ё stand outside it and need their own
// tests.
static bool isRussianLetter(QChar c)
{
  const ushort u = c.unicode();
  return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}

// Qt's two codecs tell, byte by byte, where each Russian letter lies in the
// other page; every other byte must stay.
TEST(ExtrasCodepage, EveryByteAgreesWithTheCodecs)
{
  QTextCodec* c866 = QTextCodec::codecForName("IBM 866");
  QTextCodec* c1251 = QTextCodec::codecForName("windows-1251");
  // codecForName gives null for a codec that Qt was built without, and the loop would then crash
  // instead of failing cleanly.
  ASSERT_TRUE(c866 && c1251);
  QByteArray all866, all1251, want1251, want866;
  for (int b = 0; b < 256; ++b) {
    const QByteArray one(1, char(b));
    const QChar as866 = c866->toUnicode(one).at(0);
    const QChar as1251 = c1251->toUnicode(one).at(0);
    // Byte 0x80 is А in CP866, and А is 0xC0 in windows-1251, so 0xC0 is expected. A box-drawing
    // byte such as 0xB0 is no letter and stays 0xB0, though it means something else in the other
    // page.
    const char to1251 = isRussianLetter(as866) ? c1251->fromUnicode(QString(as866)).at(0) : char(b);
    const char to866 = isRussianLetter(as1251) ? c866->fromUnicode(QString(as1251)).at(0) : char(b);

    unsigned char x = static_cast<unsigned char>(b);
    cp866to1251_ch(x);
    EXPECT_EQ(x, static_cast<unsigned char>(to1251)) << "CP866 byte " << b;
    unsigned char y = static_cast<unsigned char>(b);
    cp1251to866_ch(y);
    EXPECT_EQ(y, static_cast<unsigned char>(to866)) << "windows-1251 byte " << b;

    all866 += char(b);
    want1251 += to1251;
    want866 += to866;
  }
  // Both arrays start with all 256 byte values in order. They share one block of data until the
  // first conversion writes to it.
  all1251 = all866;
  const QByteArray shared = all866;  // the array form detaches before it writes
  cp866to1251(all866);
  cp1251to866(all1251);
  EXPECT_EQ(all866, want1251);
  EXPECT_EQ(all1251, want866);
  // 0x80 was turned into 0xC0 in the converted array. Finding it unchanged here shows that the
  // write did not reach the other holder of the data.
  EXPECT_EQ(shared.at(0x80), char(0x80));
}

TEST(ExtrasCodepage, RoundTripRestoresLettersAndLiftsStrayBytes)
{
  QByteArray t = QTextCodec::codecForName("windows-1251")->fromUnicode(QString::fromUtf8("Ёлка ёж ЩЯ"));
  const QByteArray original = t;
  cp1251to866(t);
  cp866to1251(t);
  EXPECT_EQ(t, original);

  // 0x85 is no letter in windows-1251 and stays; back from CP866 it is one.
  QByteArray stray("\x85\xA9", 2);
  cp1251to866(stray);
  // 0xA9 goes the same way: no letter in windows-1251, but й in CP866, hence 0xE9. The two
  // conversions undo each other only for text whose high bytes are Russian letters.
  cp866to1251(stray);
  EXPECT_EQ(stray, QByteArray("\xC5\xE9", 2));
}

TEST(ExtrasCodepage, DetectionCountsTellingBytesAboveThreshold)
{
  // The count has to exceed the threshold, so two letters fail at 2, and an empty text passes at
  // -1 because 0 is greater. Only bytes that are a Russian letter in one page and not in the other
  // are counted. 0xA8 is и in CP866 and Ё in windows-1251, and 0xE0 is a letter in both, so they
  // count for neither, while 0xC0 is a box line in CP866 and counts for windows-1251.
  struct Case {
    const char* what;
    QByteArray text;
    int threshold;
    bool is866, is1251;
  } cases[] = {
      {"empty", QByteArray(), 0, false, false},
      {"empty, negative threshold", QByteArray(), -1, true, true},
      {"one CP866 letter", QByteArray("\x80", 1), 0, true, false},
      {"A8 is Ё in windows-1251", QByteArray("\xA8", 1), 0, false, false},
      {"two CP866 letters, threshold 2", QByteArray("\x81\xAF", 2), 2, false, false},
      {"windows-1251 ё", QByteArray("\xB8", 1), 0, false, true},
      {"windows-1251 small letters only", QByteArray("\xE0\xE1", 2), 0, false, false},
      {"windows-1251 capitals", QByteArray("\xC0\xDF", 2), 1, false, true},
  };
  for (const Case& c : cases) {
    // The in-place form needs an array it may change. With conversion switched off it has to leave
    // the bytes alone even when the page is recognised.
    QByteArray a = c.text;
    EXPECT_EQ(detectrus866(a, false, c.threshold), c.is866) << c.what;
    EXPECT_EQ(detectrus1251(a, false, c.threshold), c.is1251) << c.what;
    EXPECT_EQ(a, c.text) << c.what;
  }

  // Converted only when detected; the two-array form copies in every case.
  QByteArray t("\x8F\x90", 2);
  EXPECT_TRUE(detectrus866(t, true, 0));
  EXPECT_EQ(t, QByteArray("\xCF\xD0", 2));
  QByteArray target("junk");
  const QByteArray plain("abc");
  // Nothing is detected, yet the old content of target has to be replaced by the source.
  EXPECT_FALSE(detectrus866(plain, target, true, 0));
  EXPECT_EQ(target, plain);
  EXPECT_TRUE(detectrus1251(QByteArray("\xC0", 1), target, false, 0));
  EXPECT_EQ(target, QByteArray("\xC0", 1));
  const QByteArray source("\xC0\xB8", 2);
  // А goes from 0xC0 to 0x80 and ё from 0xB8 to 0xF1, in the target only.
  EXPECT_TRUE(detectrus1251(source, target, true, 0));
  EXPECT_EQ(target, QByteArray("\x80\xF1", 2));
  EXPECT_EQ(source, QByteArray("\xC0\xB8", 2));
}

TEST(ExtrasCodepage, UnicodeGoesThroughTheNamedCodecs)
{
  const QString text = QString::fromUtf8("Привет, Ёж");
  EXPECT_EQ(cp866tou(utocp866(text)), text);
  EXPECT_EQ(cp1251tou(utocp1251(text)), text);
  EXPECT_EQ(utocp866(QString::fromUtf8("Я")), QByteArray("\x9F", 1));
  EXPECT_EQ(utocp1251(QString::fromUtf8("Я")), QByteArray("\xDF", 1));
  EXPECT_EQ(utocp866_ch(QChar(0x0451)), 0xF1);
  EXPECT_EQ(utocp1251_ch(QChar(0x0451)), 0xB8);
  // The same byte is р in CP866 and а in windows-1251, which would reveal swapped codecs.
  EXPECT_EQ(cp866tou_ch(0xE0), QChar(0x0440));
  EXPECT_EQ(cp1251tou_ch(0xE0), QChar(0x0430));
  EXPECT_EQ(cp1251tou_ch('A'), QChar('A'));
  // A character the page lacks comes out as the codec's substitute.
  EXPECT_EQ(utocp1251(QString(QChar(0x4E2D))), QTextCodec::codecForName("windows-1251")->fromUnicode(QString(QChar(0x4E2D))));
}

TEST(ExtrasCodepage, KeyboardMappingBothWays)
{
  const char* latin = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The windows-1251 capitals on the keys A to Z in that order: A carries Ф (0xD4), B carries И
  // (0xC8). Small letters lie 0x20 higher in both alphabets, so one table serves both cases.
  const unsigned char capitals[26] = {0xD4, 0xC8, 0xD1, 0xC2, 0xD3, 0xC0, 0xCF, 0xD0, 0xD8, 0xCE, 0xCB, 0xC4, 0xDC,
                                      0xD2, 0xD9, 0xC7, 0xC9, 0xCA, 0xDB, 0xC5, 0xC3, 0xCC, 0xD6, 0xD7, 0xCD, 0xDF};
  for (int i = 0; i < 26; ++i) {
    const unsigned char up = static_cast<unsigned char>(latin[i]);
    const unsigned char low = static_cast<unsigned char>(up + 0x20);
    // The flag concerns only the punctuation keys, so letters have to come out the same with
    // either value.
    for (bool punct : {false, true}) {
      EXPECT_EQ(eng2rus(up, punct), capitals[i]) << latin[i];
      EXPECT_EQ(eng2rus(low, punct), capitals[i] + 0x20) << latin[i];
    }
    EXPECT_EQ(rus2eng(capitals[i]), up) << latin[i];
    EXPECT_EQ(rus2eng(static_cast<unsigned char>(capitals[i] + 0x20)), low) << latin[i];
  }
  // Seven Russian letters sit on punctuation keys. Their case comes from the shifted key, as with
  // ; for ж and : for Ж, so each case needs its own pair instead of an offset of 0x20.
  const unsigned char punct[14][2] = {{0x22, 0xDD}, {0x27, 0xFD}, {0x2C, 0xE1}, {0x2E, 0xFE}, {0x3A, 0xC6},
                                      {0x3B, 0xE6}, {0x3C, 0xC1}, {0x3E, 0xDE}, {0x5B, 0xF5}, {0x5D, 0xFA},
                                      {0x60, 0xB8}, {0x7B, 0xD5}, {0x7D, 0xDA}, {0x7E, 0xA8}};
  for (const auto& p : punct) {
    EXPECT_EQ(eng2rus(p[0], true), p[1]) << int(p[0]);
    EXPECT_EQ(eng2rus(p[0], false), p[0]) << int(p[0]);
    EXPECT_EQ(rus2eng(p[1]), 0) << int(p[1]);  // letters on punctuation keys, Ё and ё
  }
  // Every other byte: unchanged one way, 0 the other.
  int mapped = 0;
  for (int b = 0; b < 256; ++b) {
    if (rus2eng(static_cast<unsigned char>(b)) != 0)
      ++mapped;
    if (b < 0x80) {
      EXPECT_EQ(rus2eng(static_cast<unsigned char>(b)), 0) << b;
    }
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (!letter) {
      EXPECT_EQ(eng2rus(static_cast<unsigned char>(b), false), b) << b;
    }
  }
  // The first loop found 52 bytes with a Latin counterpart, 26 in each case. A total of exactly 52
  // therefore proves that no other byte is mapped.
  EXPECT_EQ(mapped, 52);
}

TEST(ExtrasTranslit, KeyboardLayoutText)
{
  // The result is the key that carries each letter, so й gives q. Both cases of a letter on a
  // punctuation key give the unshifted sign, as with Жж, where rus2eng gives 0. Characters outside
  // the layout pass through, but the upper-case flag applies to them too, turning é into É.
  struct Case {
    const char* in;
    bool upper;
    const char* want;
  } cases[] = {
      {"привет", false, "ghbdtn"},
      {"привет", true, "GHBDTN"},
      {"ПРИВЕТ", false, "GHBDTN"},
      {"Жж Ёё Хх Ъъ Ээ Бб Юю", false, ";; `` [[ ]] '' ,, .."},
      {"йцукенгшщзфывапролдячсмить", false, "qwertyuiopasdfghjklzxcvbnm"},
      {"abc 12 é", true, "ABC 12 É"},
      {"abc 12 é", false, "abc 12 é"},
      {"", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kbtranslit(QString::fromUtf8(c.in), c.upper), QString::fromUtf8(c.want)) << c.in;
}

TEST(ExtrasTranslit, LookAlikes)
{
  // r is the expected result of rtranslit and e that of etranslit. Letters are matched by shape,
  // not sound: W becomes Ш and N becomes И. Characters without a counterpart stay, such as D and
  // г. Small в, и, н and т turn into capitals, and ь and Ь both become b.
  struct Case {
    const char* in;
    const char* r;
    const char* e;
  } cases[] = {
      {"ABEKMHOPCTYXWN", "АВЕКМНОРСТУХШИ", "ABEKMHOPCTYXWN"},
      {"aekmopcyxwb", "аекморсухшЬ", "aekmopcyxwb"},
      {"Dd n", "Dd n", "Dd n"},
      {"вингт ь Ь", "вингт ь Ь", "BNHгT b b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtranslit(QString::fromUtf8(c.in)), QString::fromUtf8(c.r)) << c.in;
    EXPECT_EQ(etranslit(QString::fromUtf8(c.in)), QString::fromUtf8(c.e)) << c.in;
  }
  // The way there and back changes the case: small в becomes B, and B becomes capital В.
  EXPECT_EQ(rtranslit(etranslit(QString::fromUtf8("в"))), QString::fromUtf8("В"));
}
