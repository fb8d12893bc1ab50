/*
 * Rewrites text one character at a time by fixed tables, either by keyboard position or by the
 * look of the letters. Each function works on a copy and runs one replacement over the whole text
 * for every table row. The rows can be applied in sequence because sources and targets belong to
 * different alphabets, so no replaced character is picked up by a later row.
 */
#include "support/extras/translit.h"

struct tcharpair {
  ushort from;
  char to;
};

// Keyboard order, capital letters; the small letter of each lies 0x20
// above it. The letters on punctuation keys give the unshifted character.
static const tcharpair keyboardPairs[33] = {
    {0x0419, 'Q'}, {0x0426, 'W'}, {0x0423, 'E'}, {0x041A, 'R'}, {0x0415, 'T'}, {0x041D, 'Y'}, {0x0413, 'U'},
    {0x0428, 'I'}, {0x0429, 'O'}, {0x0417, 'P'}, {0x0425, '['}, {0x042A, ']'}, {0x0424, 'A'}, {0x042B, 'S'},
    {0x0412, 'D'}, {0x0410, 'F'}, {0x041F, 'G'}, {0x0420, 'H'}, {0x041E, 'J'}, {0x041B, 'K'}, {0x0414, 'L'},
    {0x0416, ';'}, {0x042D, '\''}, {0x042F, 'Z'}, {0x0427, 'X'}, {0x0421, 'C'}, {0x041C, 'V'}, {0x0418, 'B'},
    {0x0422, 'N'}, {0x042C, 'M'}, {0x0411, ','}, {0x042E, '.'}, {0x0401, '`'},
};

// Ё and ё are the one pair that is not 0x20 apart.
static ushort smallOf(ushort capital)
{
  return capital == 0x0401 ? 0x0451 : ushort(capital + 0x20);
}

static char smallLatin(char c)
{
  // Only letters have a small form here: adding 0x20 to '[' would give '{'.
  return (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
}

QString kbtranslit(const QString& text, bool upper)
{
  QString r = upper ? text.toUpper() : text;
  for (const tcharpair& p : keyboardPairs)
    r.replace(QChar(p.from), QChar::fromLatin1(p.to));
  // Not needed with upper, as the capitals were made before the first pass. Otherwise small
  // letters get the small Latin letter, but the same punctuation as their capital.
  if (!upper)
    for (const tcharpair& p : keyboardPairs)
      r.replace(QChar(smallOf(p.from)), QChar::fromLatin1(smallLatin(p.to)));
  return r;
}

struct tlookalike {
  char latin;
  ushort cyrillic;
};

// The match is by case, and a letter without a row stays as it is. Small 'b' turns into the
// capital soft sign, 0x042C.
static const tlookalike toCyrillic[25] = {
    {'A', 0x0410}, {'B', 0x0412}, {'E', 0x0415}, {'N', 0x0418}, {'K', 0x041A}, {'M', 0x041C}, {'H', 0x041D},
    {'O', 0x041E}, {'P', 0x0420}, {'C', 0x0421}, {'T', 0x0422}, {'Y', 0x0423}, {'X', 0x0425}, {'W', 0x0428},
    {'b', 0x042C}, {'a', 0x0430}, {'e', 0x0435}, {'k', 0x043A}, {'m', 0x043C}, {'o', 0x043E}, {'p', 0x0440},
    {'c', 0x0441}, {'y', 0x0443}, {'x', 0x0445}, {'w', 0x0448},
};

// Longer than the opposite table, since several Cyrillic letters share one Latin letter. The way
// back is therefore not exact: small 0x0432 becomes 'B', which rtranslit turns into the capital
// 0x0412.
static const tlookalike toLatin[30] = {
    {'A', 0x0410}, {'B', 0x0412}, {'E', 0x0415}, {'N', 0x0418}, {'K', 0x041A}, {'M', 0x041C}, {'H', 0x041D},
    {'O', 0x041E}, {'P', 0x0420}, {'C', 0x0421}, {'T', 0x0422}, {'Y', 0x0423}, {'X', 0x0425}, {'W', 0x0428},
    {'b', 0x042C}, {'a', 0x0430}, {'B', 0x0432}, {'e', 0x0435}, {'N', 0x0438}, {'k', 0x043A}, {'m', 0x043C},
    {'H', 0x043D}, {'o', 0x043E}, {'p', 0x0440}, {'c', 0x0441}, {'T', 0x0442}, {'y', 0x0443}, {'x', 0x0445},
    {'w', 0x0448}, {'b', 0x044C},
};

QString rtranslit(const QString& text)
{
  QString r = text;
  for (const tlookalike& p : toCyrillic)
    r.replace(QChar::fromLatin1(p.latin), QChar(p.cyrillic));
  return r;
}

QString etranslit(const QString& text)
{
  QString r = text;
  for (const tlookalike& p : toLatin)
    r.replace(QChar(p.cyrillic), QChar::fromLatin1(p.latin));
  return r;
}
