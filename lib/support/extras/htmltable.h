// The first table of an HTML text as a list of cell texts and a grid of
// cell numbers, rowspan and colspan honoured. A small tag reader, not an
// HTML parser: it knows table, tr, td, /tr, /td and br, stops at the first
// other tag and decodes no entity but &lt and &gt.
#ifndef SUPPORT_EXTRAS_HTMLTABLE_H
#define SUPPORT_EXTRAS_HTMLTABLE_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// One attribute of a tag; name and value in lower case, value without the
// quotes that enclosed it.
struct THTMLparam {
  QString name;
  QString value;
};

// One tag: the name in lower case ("/td" for an end tag) and its
// attributes in the order written.
struct THTMLcommand {
  QString name;
  QList<THTMLparam> params;
};

// Reads the text from position up to and including the next tag: before
// receives the text in front of it (&lt and &gt decoded), command the tag.
// A "<" that starts no tag of names stays in before; with an empty names
// list every tag is wanted. position ends after the tag, or at -1 at the end
// of the text. False when no tag follows, the tag is not one of names, the
// tag is cut off by the end of the text, or an attribute value has no name.
bool readhtmlcomm(QString text, int length, int& position, THTMLcommand& command, QString& before,
                  const QVector<QString>& names);
// Index of the last attribute of that name (case ignored), -1 when absent.
int findhtmlparam(const THTMLcommand& command, const QString& name);
// The text without its line feeds.
QString clearctrlsymb(const QString& text);

// Grid layout: grid[row][column] holds the number of the cell covering
// that place (1, 2, ... in the order of the td tags), 0 where none does;
// every row is lastColumn + 1 entries long.
// Appends count rows of zeros; returns the new last row index, also stored
// in lastRow.
int addsy(int count, QVector<QVector<int> >& grid, int lastColumn, int& lastRow);
// Places the next cell of the given spans and marks it in the grid. Spans
// below 1 count as 1; a cell before any row opens the first one.
void findnp(int& cellCount, bool& newRow, int& column, int& lastColumn, int& colSpan, int& lastRow,
            QVector<QVector<int> >& grid, int& row, int rowSpan);
// Reads the first table of html; cells (which must be given) receives the
// cell texts, entry i for cell i + 1. Returns the number of cells read.
int gethtmltable(QString html, QVector<QVector<int> >& grid, QStringList* cells);

#endif
