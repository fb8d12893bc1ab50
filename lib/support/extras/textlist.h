// Text and small-list helpers: wrapping a text to a width, control
// characters as printable markers, a zero-terminated windows-1251 string
// from a file, parameters from a settings file, and the database source
// names for combo boxes.
#ifndef SUPPORT_EXTRAS_TEXTLIST_H
#define SUPPORT_EXTRAS_TEXTLIST_H

#include "support/runparams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;
class QFile;
class QNSettings;

// Splits text into lines at its line feeds and, with wrap, word-wraps every
// line longer than width (leading spaces count as its indent). Returns the
// number of lines.
int fitstrtowid(const QString& text, bool wrap, int width, QStringList& lines);
// Every character below 32 as "@#$" code "$#@".
QString setnl(QString text);
// Reads up to a zero byte or maximum characters (negative: no limit);
// false when the file ended or failed first, text keeping what was read.
bool readasciiz(QFile* file, QString& text, int maximum);
// Adds group/name of the settings to the parameters unless a parameter of
// that name exists and replace is clear; the parameter's index, or -1 when
// the settings lack the key.
int readrpm(QNSettings* settings, QVector<trunparam>& parameters, const QString& name, const QString& group,
            const QString& prefix, bool replace);
int readrpm(QNSettings* settings, trpms_old* parameters, const QString& name, const QString& group, bool replace);
// Fills every box with the ODBC data source names (kind 0) or the Oracle
// net service names (kind 1); with keepSelection each box gets its text
// back when it is still listed.
void readdss(bool keepSelection, const QList<QComboBox*>& boxes, int kind);
// The net service names of every Oracle home's tnsnames.ora, sorted.
void readora_dsns(QStringList* names);

#endif
