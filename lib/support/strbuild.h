// Text building: padding, two-digit fields, joining, character mapping,
// quoting, case conversion that spares quoted spans, and the constant data
// of the general utilities.
#ifndef SUPPORT_STRBUILD_H
#define SUPPORT_STRBUILD_H

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// 1899-12-30, day zero of dates kept as a day count, and that day at 00:00
// local time.
extern const QDate mdate0;
extern const QDateTime mdatetime0;
// Decimal codes of the double quote and of the backtick, in that order.
extern const QString adbquotes[2];
// Markup entities and the characters they stand for, entry by entry.
extern const QString lt_ss[2];
extern const QString lt_cs[2];

// Pads s with fill to width characters, in front when left is true; a
// longer s is never cut.
QString extends(const QString& s, const QChar& fill, int width, bool left);
QByteArray extends(const QByteArray& s, char fill, int width, bool left);
// Two characters wide with a leading '0'.
QString eda(const QString& s);
QByteArray eda(const QByteArray& s);

// Sets every byte equal to from among the len bytes at buf to to.
void memrepl(char* buf, unsigned long len, char from, char to);
// Maps each character of s found in from to the character of to at the same
// position; an empty to means underscores, a short one repeats its last.
QString replaceChars(const QString& s, const QString& from, QString to, Qt::CaseSensitivity cs);
QString emprepl(QString a, QString b);
QString makelist(QStringList* list, QString sep, bool trailing);
QString makelistq(QStringList* list, QString sep, QChar q, bool trailing);

QString divsp(QString a, QString b);
QString strbool(bool c, QString t, QString f);
QString nlstr(bool c, QString s);
QString empcell(QString s);
QString addkla(QString s);
void replacestrnew(QString& s, QString t, int pos, int len);
void replacestreq(QString& s, QString t, int pos);
QString omiz(QString s);
QString cleanstrend(const QString& s);
QString trimright(const QString& s);
QString cleanstr(const QString& s, bool replace);
QString addstr1(const QString& s);
// Decodes "@#$" number "$#@" markers into the characters they stand for.
QString getnl(QString s);
QString ansiquotedstr2(QString s, QChar q);
QString ansiquotedstr(QString s, QChar q);
QString doublequotes(QString s, QString chars);
void replss(QString& s);
QString ansilowercaseq(QString s, QString quotes);
QString ansiuppercaseq(QString s, QString quotes);

#endif
