/*
 * Converts Russian text between CP866, windows-1251 and Unicode, guesses which of the two code
 * pages a byte text uses, and maps letters between the Latin and Russian keyboard layouts.
 * Conversion between the code pages is plain byte arithmetic done in place, while the Unicode
 * functions go through Qt's codecs. The detectors count telling bytes and, on request, pass the
 * text on to the in-place converters. The keyboard functions work on windows-1251 bytes, so CP866
 * text has to be converted before it reaches them.
 */
#include "support/extras/codepage.h"

#include <QTextCodec>

void cp866to1251_ch(unsigned char& c)
{
  // The letters lie in two runs in CP866 and in one in windows-1251, hence two offsets: 0x80
  // becomes 0xC0 and 0xE0 becomes 0xF0. Other bytes stay as they are, pseudo-graphics included.
  if (c >= 0x80 && c <= 0xAF)
    c = static_cast<unsigned char>(c + 0x40);
  else if (c >= 0xE0 && c <= 0xEF)
    c = static_cast<unsigned char>(c + 0x10);
  else if (c == 0xF0)
    c = 0xA8;
  else if (c == 0xF1)
    c = 0xB8;
}

void cp1251to866_ch(unsigned char& c)
{
  // Undoes cp866to1251_ch for the letters only. A windows-1251 byte such as 0x80 passes unchanged
  // here, and converting back would make it 0xC0.
  if (c >= 0xC0 && c <= 0xEF)
    c = static_cast<unsigned char>(c - 0x40);
  else if (c >= 0xF0)
    c = static_cast<unsigned char>(c - 0x10);
  else if (c == 0xA8)
    c = 0xF0;
  else if (c == 0xB8)
    c = 0xF1;
}

template <void (*Convert)(unsigned char&)>
static void convertAll(QByteArray& text)
{
  char* p = text.data();  // detaches a shared array
  for (int i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    Convert(c);
    p[i] = static_cast<char>(c);
  }
}

void cp866to1251(QByteArray& text)
{
  convertAll<cp866to1251_ch>(text);
}

void cp1251to866(QByteArray& text)
{
  convertAll<cp1251to866_ch>(text);
}

// CP866 А..п without A8, which is Ё in windows-1251.
static bool telling866(unsigned char c)
{
  // Bytes 0xE0 to 0xEF are left out because they are letters in both code pages and so decide
  // nothing.
  return c >= 0x80 && c <= 0xAF && c != 0xA8;
}

// windows-1251 ё and А..Я, pseudo-graphics in CP866.
static bool telling1251(unsigned char c)
{
  return c == 0xB8 || (c >= 0xC0 && c <= 0xDF);
}

static bool counts(const QByteArray& text, bool (*telling)(unsigned char), int threshold)
{
  int n = 0;
  for (const char b : text)
    if (telling(static_cast<unsigned char>(b)))
      ++n;
  // The count must exceed the threshold: 0 asks for one telling byte, 3 for four.
  return n > threshold;
}

bool detectrus866(QByteArray& text, bool convert, int threshold)
{
  // The bytes are counted before the conversion changes them. The result reports what was found,
  // whether or not convert is set.
  const bool found = counts(text, telling866, threshold);
  if (found && convert)
    cp866to1251(text);
  return found;
}

bool detectrus866(const QByteArray& source, QByteArray& target, bool convert, int threshold)
{
  // target receives the text even when nothing is detected. The two arrays may share their data at
  // this point, and convertAll detaches target before writing, so source keeps its bytes.
  target = source;
  const bool found = counts(source, telling866, threshold);
  if (found && convert)
    cp866to1251(target);
  return found;
}

bool detectrus1251(QByteArray& text, bool convert, int threshold)
{
  const bool found = counts(text, telling1251, threshold);
  if (found && convert)
    cp1251to866(text);
  return found;
}

bool detectrus1251(const QByteArray& source, QByteArray& target, bool convert, int threshold)
{
  target = source;
  const bool found = counts(source, telling1251, threshold);
  if (found && convert)
    cp1251to866(target);
  return found;
}

static QTextCodec* codec866()
{
  return QTextCodec::codecForName("IBM 866");
}

static QTextCodec* codec1251()
{
  return QTextCodec::codecForName("windows-1251");
}

// Each call converts afresh, without a state carried over from the last.
static QByteArray encode(QTextCodec* codec, const QString& s)
{
  // If Qt offers no such codec, Latin-1 takes its place, which still carries ASCII through
  // unchanged.
  return codec ? codec->fromUnicode(s) : s.toLatin1();
}

static QString decode(QTextCodec* codec, const QByteArray& s)
{
  return codec ? codec->toUnicode(s) : QString::fromLatin1(s);
}

static unsigned char encodeChar(QTextCodec* codec, const QChar& c)
{
  const QByteArray b = encode(codec, QString(c));
  // Only the first byte is used, and 0 stands for an empty conversion, so a caller cannot tell
  // that case from the character with code 0.
  return b.isEmpty() ? 0 : static_cast<unsigned char>(b.at(0));
}

static QChar decodeChar(QTextCodec* codec, unsigned char c)
{
  const QString s = decode(codec, QByteArray(1, static_cast<char>(c)));
  return s.isEmpty() ? QChar() : s.at(0);
}

QByteArray utocp866(const QString& s)
{
  return encode(codec866(), s);
}

QString cp866tou(const QByteArray& s)
{
  return decode(codec866(), s);
}

unsigned char utocp866_ch(const QChar& c)
{
  return encodeChar(codec866(), c);
}

QChar cp866tou_ch(unsigned char c)
{
  return decodeChar(codec866(), c);
}

QByteArray utocp1251(const QString& s)
{
  return encode(codec1251(), s);
}

QString cp1251tou(const QByteArray& s)
{
  return decode(codec1251(), s);
}

unsigned char utocp1251_ch(const QChar& c)
{
  return encodeChar(codec1251(), c);
}

QChar cp1251tou_ch(unsigned char c)
{
  return decodeChar(codec1251(), c);
}

// windows-1251 capitals on the keys A..Z of the Russian layout; the small
// letter of each is 0x20 above its capital, as the Latin ones are.
static const unsigned char keyCapitals[26] = {
    0xD4, 0xC8, 0xD1, 0xC2, 0xD3, 0xC0, 0xCF, 0xD0, 0xD8, 0xCE, 0xCB, 0xC4, 0xDC,
    0xD2, 0xD9, 0xC7, 0xC9, 0xCA, 0xDB, 0xC5, 0xC3, 0xCC, 0xD6, 0xD7, 0xCD, 0xDF,
};

struct tkeypair {
  unsigned char ascii;
  unsigned char letter;
};

static const tkeypair punctuationKeys[14] = {
    {0x22, 0xDD}, {0x27, 0xFD}, {0x2C, 0xE1}, {0x2E, 0xFE}, {0x3A, 0xC6}, {0x3B, 0xE6}, {0x3C, 0xC1},
    {0x3E, 0xDE}, {0x5B, 0xF5}, {0x5D, 0xFA}, {0x60, 0xB8}, {0x7B, 0xD5}, {0x7D, 0xDA}, {0x7E, 0xA8},
};

unsigned char rus2eng(unsigned char c)
{
  for (int i = 0; i < 26; ++i) {
    if (c == keyCapitals[i])
      return static_cast<unsigned char>('A' + i);
    // The sum is compared as an int, so no second table is needed for small letters: 0xD4 gives
    // 'A' and 0xF4 gives 'a'.
    if (c == keyCapitals[i] + 0x20)
      return static_cast<unsigned char>('a' + i);
  }
  // Bytes outside the 26 pairs give 0, and that includes the letters in punctuationKeys, which
  // this direction does not consult. eng2rus instead returns an unknown byte unchanged.
  return 0;
}

unsigned char eng2rus(unsigned char c, bool punctuation)
{
  if (c >= 'A' && c <= 'Z')
    return keyCapitals[c - 'A'];
  if (c >= 'a' && c <= 'z')
    return static_cast<unsigned char>(keyCapitals[c - 'a'] + 0x20);
  // These keys hold letters too, but their shifted characters follow no fixed offset, so both
  // cases are listed: 0x2C gives 0xE1 and 0x3C gives 0xC1. With punctuation false they stay
  // punctuation marks.
  if (punctuation)
    for (const tkeypair& k : punctuationKeys)
      if (k.ascii == c)
        return k.letter;
  return c;
}
