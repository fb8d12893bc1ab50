// Text comparison, position searches, list searches and value counting.
// Indexes are 0-based; -1 means "not found" unless a caller-given default
// is named.
#ifndef SUPPORT_STRSEARCH_H
#define SUPPORT_STRSEARCH_H

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

// A pair of ints: a value and its count, or a span of character positions.
struct tpoint {
  int x = 0;
  int y = 0;
};

// Network and location codes: "*" matches anything; "  ", "__" and "" are
// the same empty code; otherwise equal without regard to case.
bool twoCharsCompare(const QString& a, const QString& b);
// Whole-text wildcard match ('*', '?', [set]) without regard to case.
bool compareWithWC(const QString& s, const QString& mask);
int findstsstr(const QStringList& list, const QString& s, bool caseSensitive, int notFound);

// Character-position searches over a set of characters.
int ansichsposn(const QString& chars, const QString& s, int from);
int ansichsposnnot(const QString& chars, const QString& s, int from);
int ansichsposnb(const QString& chars, const QString& s, int from);
int ansichsposnnotb(const QString& chars, const QString& s, int from);
int ansichposnb(const QChar& c, const QString& s, int from);
int ansichposnnot(const QChar& c, const QString& s, int from);
int ansiposq(QString s, QString chars, QChar& found);
QChar getcha(const QString& s, int i);
QChar getrcha(const QString& s, int i);
int nonspaces(const QString& s);
bool backlt(int& pos, int len, const QString& s, int& depth);

// Searches in vectors and lists.
int iofstra(const QVector<QString>& v, QString s);
int iofint2(const QVector<QString>& v, int n);
int iofint(QStringList* list, int n);
int iofinta(const QVector<int>& v, int x, int last);
bool findpm(QVector<QString>* v, QString name, QString& value);
int findalike(QStringList* list, QString s, int mode);
int findlikestr(QVector<QString>& hay, QVector<QString>& needles, int* where);
int addsorted(QStringList* list, const QString& s);
void maxnmin(QStringList* list, int& max, int& min, int* imax, int* imin);
int maxi(const QVector<int>& v, bool* found);

// Value-count vector: x is a value, y how often it was counted.
void cntfilli(QVector<tpoint>* v, int x);
int cntfindi(QVector<tpoint>* v, int x);
int cntmaxcnti(QVector<tpoint>* v, int* rest);

#endif
