// Helpers for hand-built forms: table cells and header items that are
// created on demand, column widths fitted to their texts, a sort mark
// painted into a cell, lookups in combo boxes and item models, marked form
// fields turned into record values, opening a file, and a main window's
// place on the screen kept in a settings group.
#ifndef SUPPORT_WIDGETHELPERS_H
#define SUPPORT_WIDGETHELPERS_H

#include <QModelIndex>
#include <QString>
#include <QVariant>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QMainWindow;
class QNSettings;
class QPainter;
class QStandardItemModel;
class QTableWidget;
class QTableWidgetItem;
class QTimeEdit;

// The item of the cell (or header section), created when missing, with
// text as its display data. NULL for a cell or section outside the table.
QTableWidgetItem* safesetcell(QTableWidget* table, int row, int column, const QString& text);
QTableWidgetItem* safesethh(QTableWidget* table, int column, const QString& text);
QTableWidgetItem* safesetvh(QTableWidget* table, int row, const QString& text);
// One row of empty cells.
void clearsgtab(QTableWidget* table);
// An item in every cell and in every section of a header that is not hidden.
void filltw(QTableWidget* table);
// The column as wide as its widest text (header included) plus 8, at
// least 8; rows as high as the font plus 2.
void setsgcolallvisible(QTableWidget* table, int column);
void setsgallvisible(QTableWidget* table);
// A red triangle, pointing down or up, 4 pixels in from the cell's top and
// right edges; coordinates count from the first cell. The painter keeps
// the pen and brush it was given here.
void drawsortmark(QTableWidget* table, QPainter* painter, int column, int row, bool down);

// Rows of a model are looked up by the item in their first column.
int findstiobject(QStandardItemModel* model, int id, int notFound);
int findstsstr(QComboBox* combo, const QString& text, int role, bool caseSensitive, int notFound);
int findstsstr(QStandardItemModel* model, const QString& text, int role, bool caseSensitive, int notFound);
QModelIndex findstsstrm(QStandardItemModel* model, const QString& text, int role, bool caseSensitive,
                        QModelIndex notFound);
// The last entry equal to text (case ignored) becomes current; -1 (and no
// current entry) for the empty text or none.
int setcombo(QComboBox* combo, QString text);
// The first entry equal to text becomes current, added first (in sorted
// place or at the end) when add is set; -1 (no current entry) otherwise.
int setcombo(QComboBox* combo, QString text, bool add, bool sorted);
// Inserts text before the first entry that sorts after it (case ignored).
int addsorted(QComboBox* combo, const QString& text);

// A field takes part when its "tag" property is an integer above 0; the
// others leave value alone and give false. Empty fields give null values:
// String for texts, Int for numbers, DateTime for the zero date
// (1899-12-30 00:00:00 and under 100 ms).
bool edittos(QLineEdit* edit, QVariant& value);
// A text that is no number leaves value as it was (and still gives true).
bool edittonum(QLineEdit* edit, QVariant& value, bool integer);
bool dttodt(QDateTimeEdit* edit, QVariant& value);
// The pair takes part when either field is marked; the date-time is local.
bool dttodt(QDateEdit* dateEdit, QTimeEdit* timeEdit, QVariant& value);

// Asks the desktop to open an existing local file with its default
// application; anything that is not a file is refused before the desktop
// is asked.
bool shellopenfile(const QString& path);
// A file dialog over the active window: filters separated by ";;", the
// filterIndex-th (from 1) selected, file preselected. True with chosen set
// when the user accepted it.
bool runod(const QString& caption, const QString& filters, const QString& file, int filterIndex, QString& chosen);

// "winstate", "winwidth", "winheight", "winx", "winy", "monitor" in group.
void savewin(QMainWindow* window, QNSettings* settings, QString group);
// Missing keys centre the window on its screen at 3/4 of the available
// area; a normal window is fitted into that area. A screen number that is
// negative means the first screen, one beyond the screens present the
// primary one.
void loadwin(QMainWindow* window, QNSettings* settings, QString group, int minWidth, int minHeight);

#endif
