// Word splitting, parameter parsing and the marker and quote handling over
// arbitrary text. The first byte picks the separators and quotes.
#include "support/strbuild.h"
#include "support/words.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // An empty input has no first byte to choose with, and size - 1 below would wrap around.
  if (size < 1)
    return 0;
  static const char* const seps[] = {",", " ", ", ", ";,", " \t;", ""};
  static const char* const quotes[] = {"\"", "'\"", "", "`"};
  // The remainder picks the separator and the quotient the quotes, so one byte reaches every pair:
  // byte 8 gives ", " (8 % 6 = 2) with both quote marks (8 / 6 = 1).
  const QString sep = QString::fromLatin1(seps[data[0] % 6]);
  const QString quote = QString::fromLatin1(quotes[(data[0] / 6) % 4]);
  const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

  QStringList fields;
  getwords(s, sep, quote, fields, true);
  QVector<QString> words, runs;
  getwords3(s, sep, quote, words, runs);
  // The two lists run in parallel, one run for each word.
  if (words.size() != runs.size())
    __builtin_trap();
  QVector<QString> pms;
  parsepms(s, pms, data[0] & 1);
  if (pms.size() % 2 != 0)
    __builtin_trap();
  int pos = data[0] % 8;
  // Only getword moves pos, so the loop ends when it makes pos negative.
  while (pos >= 0)
    getword(s, s.size(), pos, sep, quote, nullptr);
  QVector<tpoint> spans{{0, data[0] % 5}, {data[0] % 3, -1}};
  QVector<QString> cut;
  getwords2(s, spans, cut, true);

  getnl(s);
  ansilowercaseq(s, quote);
  if (replaceChars(s, sep, quote, Qt::CaseInsensitive).size() != s.size())
    __builtin_trap();
  QString r = s;
  replss(r);
  addstr1(s.left(16));
  return 0;
}
