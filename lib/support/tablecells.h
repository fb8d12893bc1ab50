// Cell helpers for the program's tables. Every cell of every table is a
// QTableWidgetItem with a display text and, under Qt::UserRole, the value the
// program computes and sorts with; these helpers create missing items on
// demand so that code working on a cell never meets an empty one.
#pragma once

#include <QRect>
#include <QString>
#include <QVariant>

class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Flags of a cell created here: selectable and enabled (33), and editable (35).
constexpr int CELL_FLAGS = 33;
constexpr int CELL_FLAGS_EDITABLE = 35;

// The item of a cell (row < 0: current row, column < 0: current column); a
// missing item is created empty with flags 33. Outside the table no item can
// be placed: the result is then an item owned by the table's hidden spare
// slot, valid until the next such call, never a leaked one.
QTableWidgetItem *getSafeItem(QTableWidget *table, int row, int column);
void setSafeItem(QTableWidget *table, int row, int column, const QString &text, const QVariant &value,
                 bool editable);
// The row, searched from the last, whose cell in column is item; -1 if none.
int findTabItem(QTableWidget *table, int column, QTableWidgetItem *item);
// The row, searched from the last, whose cell in column has a user value
// whose text equals text exactly; skipRow (when >= 0) is passed over.
int findTabItem(QTableWidget *table, int column, const QString &text, int skipRow);
int addTabRows(QTableWidget *table, int n);
void insertTabRows(QTableWidget *table, int position, int n);
void swapTabRows(QTableWidget *table, int rowA, int rowB);
// Every column as wide as its widest cell and its header need (at least 40).
void adjustTableColumnWidth(QTableWidget *table);
// The width at which nothing of the column is cut: its header section as
// the header measures it (a sortable header keeps room for its sort mark)
// and every shown cell of rows firstRow..lastRow as the table's delegates
// and style measure them (check box, icon, margins and grid included).
int columnFitWidth(const QTableView *table, int column, int firstRow = 0, int lastRow = -1);
// Widens the table's shown window until every column is in view, as far as
// the window's screen allows.
void widenToColumns(QTableView *table);
void GetTextRectangle(const QWidget *widget, const QString &text, QRect &rect);
