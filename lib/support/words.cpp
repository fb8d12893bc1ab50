#include "support/words.h"

QString getword(const QString& s, int len, int& pos, const QString& seps, const QString& quotes,
                QString* sepRun)
{
  QString word;
  if (sepRun)
    sepRun->clear();
  len = qMin(len, s.size());
  if (pos < 0 || pos >= len) {
    pos = -1;
    return QString();
  }
  bool inSpan = false;
  QChar openQuote;
  bool pending = false;  // a quote inside the span that may close it
  QChar candidate;
  while (pos < len) {
    const QChar c = s.at(pos);
    if (quotes.contains(c)) {
      if (!inSpan) {
        inSpan = true;
        openQuote = c;
      } else if (!pending) {
        pending = true;
        candidate = c;
      } else if (c == candidate) {
        word += c;
        pending = false;
      } else {
        pos = -1;
        return QString();
      }
      ++pos;
      continue;
    }
    if (pending) {
      if (candidate == openQuote)
        inSpan = false;
      pending = false;
    }
    if (!inSpan && seps.contains(c)) {
      while (pos < len && seps.contains(s.at(pos))) {
        if (sepRun)
          *sepRun += s.at(pos);
        ++pos;
      }
      if (pos >= len)
        pos = -1;
      return word;
    }
    word += c;
    ++pos;
  }
  pos = -1;
  if (inSpan && !(pending && candidate == openQuote))
    return QString();
  return word;
}

// Calls take(word, separator run, last) for each word of s in turn.
template <typename Take>
static void eachWord(const QString& s, const QString& seps, const QString& quotes, Take take)
{
  if (s.isEmpty())
    return;
  int pos = 0;
  do {
    QString run;
    const QString w = getword(s, s.size(), pos, seps, quotes, &run);
    take(w, run, pos < 0);
  } while (pos >= 0);
}

template <typename List>
static void splitFields(const QString& s, const QString& seps, const QString& quotes, List& out, bool clear)
{
  if (clear)
    out.clear();
  eachWord(s, seps, quotes, [&out](const QString& w, const QString& run, bool last) {
    out.append(w);
    // After the last word every non-blank separator closes one more
    // (empty) field; between words the first of them only ends the word.
    const int k = nonspaces(run);
    for (int i = last ? 0 : 1; i < k; ++i)
      out.append(QString());
  });
}

void getwords(const QString& s, const QString& seps, const QString& quotes, QStringList& out, bool clear)
{
  splitFields(s, seps, quotes, out, clear);
}

void getwords(const QString& s, const QString& seps, const QString& quotes, QVector<QString>& out, bool clear)
{
  splitFields(s, seps, quotes, out, clear);
}

void getwords3(QString s, QString seps, QString quotes, QVector<QString>& words, QVector<QString>& sepRuns)
{
  words.clear();
  eachWord(s, seps, quotes, [&](const QString& w, const QString& run, bool last) {
    if (!last || !w.isEmpty()) {
      words.append(w);
      sepRuns.append(run);
    }
  });
}

bool getwords2(QString s, QVector<tpoint>& spans, QVector<QString>& out, bool trim)
{
  const int last = s.size() - 1;
  for (tpoint& sp : spans) {
    if (sp.y < 0)
      sp.y = last;
    if (sp.x > last || sp.y > last || sp.x < 0 || sp.x > sp.y) {
      out.clear();
      return false;
    }
    const QString f = s.mid(sp.x, sp.y - sp.x + 1);
    out.append(trim ? f.trimmed() : f);
  }
  return true;
}

// Parameter texts arrive as words separated by blanks: name=value, or
// name, "=", value and the joined forms. The text is trimmed first, since a
// leading blank would make an empty first word and so an empty name.
void parsepms(QString s, QVector<QString>& out, bool upper)
{
  out.clear();
  if (upper)
    s = s.toUpper();
  QVector<QString> words;
  getwords(s.trimmed(), QStringLiteral(" "), QStringLiteral("\""), words, true);
  const QChar eq('=');
  int state = 0;
  int n = 0;
  for (QString w : words) {
    if (state == 0) {
      out.resize(n + 2);
      const int g = w.indexOf(eq);
      if (w.isEmpty() || g == w.size() - 1) {  // "name=": the value follows
        out[n++] = w.left(g);
        state = 2;
      } else if (g < 0) {
        out[n++] = w;
        state = 1;
      } else {
        out[n] = w.left(g);
        out[n + 1] = w.mid(g + 1);
        n += 2;
      }
      continue;
    }
    if (state == 1 && w == QLatin1String("=")) {
      state = 2;
      continue;
    }
    const int g = w.indexOf(eq);
    if (g >= 0)
      w.remove(0, g + 1);
    if (state == 1 && w.isEmpty()) {
      state = 2;
      continue;
    }
    out[n++] = w;
    state = 0;
  }
}
