// Word splitting: separated and quoted fields, fixed character spans and
// name=value parameter texts.
#ifndef SUPPORT_WORDS_H
#define SUPPORT_WORDS_H

#include "support/strsearch.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The word that begins at pos among the first len characters of s. Quote
// characters protect separators and are dropped, a doubled quote stands for
// one. pos moves past the separator run that ended the word, or becomes -1
// at the end of s; sepRun, when given, receives that run.
QString getword(const QString& s, int len, int& pos, const QString& seps, const QString& quotes,
                QString* sepRun);
// Splits s into fields and appends them to out (emptied first with clear).
// Blanks only separate; every other separator closes a field.
void getwords(const QString& s, const QString& seps, const QString& quotes, QStringList& out, bool clear);
void getwords(const QString& s, const QString& seps, const QString& quotes, QVector<QString>& out, bool clear);
// Each word with the separator run after it, at the same index.
void getwords3(QString s, QString seps, QString quotes, QVector<QString>& words, QVector<QString>& sepRuns);
// Cuts s by inclusive character spans (a negative y means to the end and is
// written back); false with out emptied when a span passes the end of s.
bool getwords2(QString s, QVector<tpoint>& spans, QVector<QString>& out, bool trim);
// Reads name=value parameters into pairs: name, value, name, value, ...
void parsepms(QString s, QVector<QString>& out, bool upper);

#endif
