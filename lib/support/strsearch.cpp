/*
 * Compares texts and searches texts, lists and vectors by linear scans. The character-set searches
 * share one forward and one backward scanner, differing in direction and in whether they look for
 * members or non-members of the set. Counting keeps value and count pairs in an unsorted vector:
 * cntfilli looks a value up through cntfindi before adding it, and cntmaxcnti picks the most
 * frequent.
 */
#include "support/strsearch.h"

#include <QRegExp>

#include <climits>

// Both blank forms become an empty text, which QString treats as equal to a null one, so the
// results can be compared directly.
static QString normalCode(const QString& s)
{
  if (s == QLatin1String("  ") || s == QLatin1String("__"))
    return QString();
  return s.toUpper();
}

bool twoCharsCompare(const QString& a, const QString& b)
{
  if (a == QLatin1String("*") || b == QLatin1String("*"))
    return true;
  return normalCode(a) == normalCode(b);
}

bool compareWithWC(const QString& s, const QString& mask)
{
  QRegExp re(mask, Qt::CaseInsensitive, QRegExp::Wildcard);
  return re.exactMatch(s);
}

int findstsstr(const QStringList& list, const QString& s, bool caseSensitive, int notFound)
{
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int i = 0; i < list.size(); ++i)
    if (QString::compare(list.at(i), s, cs) == 0)
      return i;
  return notFound;
}

// Forward scan from `from` for the first character whose membership in
// chars equals `member`.
static int scanForward(const QString& chars, const QString& s, int from, bool member)
{
  // A negative start finds nothing here, whereas the backward scans count it from the end.
  if (from < 0)
    return -1;
  for (int i = from; i < s.size(); ++i)
    if (chars.contains(s.at(i)) == member)
      return i;
  return -1;
}

// Backward scans take a negative start as counted from the end.
static int backStart(const QString& s, int from)
{
  // With 5 characters, -1 becomes 4 and -6 becomes -1, which ends the search; a start past the end
  // is refused, not clamped.
  if (from < 0)
    from += s.size();
  if (from < 0 || from >= s.size())
    return -1;
  return from;
}

static int scanBackward(const QString& chars, const QString& s, int from, bool member)
{
  for (int i = backStart(s, from); i >= 0; --i)
    if (chars.contains(s.at(i)) == member)
      return i;
  return -1;
}

int ansichsposn(const QString& chars, const QString& s, int from)
{
  return scanForward(chars, s, from, true);
}

int ansichsposnnot(const QString& chars, const QString& s, int from)
{
  return scanForward(chars, s, from, false);
}

int ansichsposnb(const QString& chars, const QString& s, int from)
{
  return scanBackward(chars, s, from, true);
}

int ansichsposnnotb(const QString& chars, const QString& s, int from)
{
  return scanBackward(chars, s, from, false);
}

int ansichposnb(const QChar& c, const QString& s, int from)
{
  return scanBackward(QString(c), s, from, true);
}

int ansichposnnot(const QChar& c, const QString& s, int from)
{
  return scanForward(QString(c), s, from, false);
}

int ansiposq(QString s, QString chars, QChar& found)
{
  const int p = scanForward(chars, s, 0, true);
  if (p >= 0)
    found = s.at(p);
  return p;
}

QChar getcha(const QString& s, int i)
{
  if (i < 0 || i >= s.size())
    return QChar();
  return s.at(i);
}

QChar getrcha(const QString& s, int i)
{
  if (i < 0 || i >= s.size())
    return QChar();
  return s.at(s.size() - 1 - i);
}

int nonspaces(const QString& s)
{
  return s.size() - s.count(QLatin1Char(' '));
}

// Walks back from pos, or from len - 1 when pos is negative, to the '>' that brings depth from 1
// to 0. For "a>b>c" with pos -1, len 5 and depth 2, the '>' at 3 lowers depth to 1, the one at 1
// ends the search and pos becomes 2. On failure pos is unchanged, but depth stays lowered.
bool backlt(int& pos, int len, const QString& s, int& depth)
{
  int i = pos < 0 ? len - 1 : pos;
  if (i < 0)
    return false;
  for (; i >= 0; --i) {
    if (i >= s.size() || s.at(i) != QLatin1Char('>'))
      continue;
    if (depth-- == 1) {
      pos = i + 1;
      return true;
    }
  }
  return false;
}

int iofstra(const QVector<QString>& v, QString s)
{
  for (int i = 0; i < v.size(); ++i)
    if (QString::compare(v.at(i), s, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int iofint2(const QVector<QString>& v, int n)
{
  for (int i = 0; i < v.size(); ++i) {
    bool ok = false;
    // toInt gives 0 for text that is no number, so without ok a search for 0 would hit such an
    // entry.
    if (v.at(i).toInt(&ok, 10) == n && ok)
      return i;
  }
  return -1;
}

int iofint(QStringList* list, int n)
{
  if (!list)
    return -1;
  for (int i = 0; i < list->size(); ++i) {
    const QString& e = list->at(i);
    bool ok = false;
    if (!e.isEmpty() && e.toInt(&ok, 10) == n && ok)
      return i;
  }
  return -1;
}

int iofinta(const QVector<int>& v, int x, int last)
{
  // last is inclusive; a value outside the vector means the whole vector is searched.
  if (last < 0 || last >= v.size())
    last = v.size() - 1;
  for (int i = 0; i <= last; ++i)
    if (v.at(i) == x)
      return i;
  return -1;
}

bool findpm(QVector<QString>* v, QString name, QString& value)
{
  if (!v)
    return false;
  // Names sit at even positions with their values right behind; a final name without a value is
  // not looked at.
  for (int i = 0; i + 1 < v->size(); i += 2) {
    if (v->at(i) == name) {
      value = v->at(i + 1);
      return true;
    }
  }
  return false;
}

int findalike(QStringList* list, QString s, int mode)
{
  if (!list)
    return -1;
  for (int i = 0; i < list->size(); ++i) {
    const QString& e = list->at(i);
    const int p = e.indexOf(s);
    if (p < 0)
      continue;
    // Mode 0 accepts any position, mode 1 the start, mode 2 one character later. Mode -1 wants the
    // end: ".txt" is at 6 in "report.txt", and 10 - 4 - 1 + 1 is 6.
    if (mode == 0 || (mode > 0 && p == mode - 1) ||
        (mode < 0 && p == e.size() - s.size() + mode + 1))
      return i;
  }
  return -1;
}

// hay is lowercased in place but needles are not, so they must come in lower case. Later needles
// win over earlier ones, and for one needle the last matching text wins.
int findlikestr(QVector<QString>& hay, QVector<QString>& needles, int* where)
{
  for (QString& h : hay)
    h = h.toLower();
  for (int n = needles.size() - 1; n >= 0; --n) {
    for (int h = hay.size() - 1; h >= 0; --h) {
      if (hay.at(h).contains(needles.at(n))) {
        if (where)
          *where = h;
        return n;
      }
    }
  }
  if (where)
    *where = -1;
  return -1;
}

int addsorted(QStringList* list, const QString& s)
{
  if (!list)
    return -1;
  int i = 0;
  // Passing over equal entries places s behind them; the list must already be in this order.
  while (i < list->size() && QString::compare(list->at(i), s, Qt::CaseInsensitive) <= 0)
    ++i;
  list->insert(i, s);
  return i;
}

void maxnmin(QStringList* list, int& max, int& min, int* imax, int* imin)
{
  // These values stay if no entry is a number, so max below min shows that nothing was found.
  max = INT_MIN;
  min = INT_MAX;
  if (imax)
    *imax = -1;
  if (imin)
    *imin = -1;
  if (!list)
    return;
  for (int i = 0; i < list->size(); ++i) {
    const QString& e = list->at(i);
    bool ok = false;
    const int v = e.toInt(&ok, 10);
    if (e.isEmpty() || !ok)
      continue;
    if (v > max) {
      max = v;
      if (imax)
        *imax = i;
    }
    if (v < min) {
      min = v;
      if (imin)
        *imin = i;
    }
  }
}

int maxi(const QVector<int>& v, bool* found)
{
  int m = INT_MIN;
  for (int x : v)
    if (x > m)
      m = x;
  if (found)
    *found = m > INT_MIN;
  return m;
}

void cntfilli(QVector<tpoint>* v, int x)
{
  const int i = cntfindi(v, x);
  if (i >= 0)
    ++(*v)[i].y;
  else
    v->append(tpoint{x, 1});
}

int cntfindi(QVector<tpoint>* v, int x)
{
  for (int i = 0; i < v->size(); ++i)
    if (v->at(i).x == x)
      return i;
  return -1;
}

// Ties go to the earliest entry: counts 3, 5, 5 give index 1 and rest 8. rest is not written when
// no count is above 0.
int cntmaxcnti(QVector<tpoint>* v, int* rest)
{
  int best = -1;
  for (int i = 0; i < v->size(); ++i)
    if (v->at(i).y > 0 && (best < 0 || v->at(i).y > v->at(best).y))
      best = i;
  if (best >= 0 && rest) {
    int sum = 0;
    for (int i = 0; i < v->size(); ++i)
      if (i != best)
        sum += v->at(i).y;
    *rest = sum;
  }
  return best;
}
