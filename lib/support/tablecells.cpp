/*
 * Creates, finds and moves table items, and measures columns to set widths. Both searches go
 * through getSafeItem, so they fill the empty cells they pass with blank items. The table owns an
 * item once it is set; moving rows takes items out and sets them again, so pointers to them stay
 * valid. adjustTableColumnWidth applies what columnFitWidth measures, and widenToColumns enlarges
 * the window to the columns' total width.
 */
#include "support/tablecells.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

#include <algorithm>

#include <memory>

namespace {

// getSafeItem's answer for a cell outside the table: one item per thread,
// replaced at the next such call, so a caller that strays outside gets a
// usable item and nothing leaks.
QTableWidgetItem *spareItem()
{
    thread_local std::unique_ptr<QTableWidgetItem> spare;
    spare.reset(new QTableWidgetItem(QString()));
    spare->setFlags(Qt::ItemFlags(CELL_FLAGS));
    return spare.get();
}

// The options the table itself hands its delegates (font, icon size, check
// box and wrapping as the table has them), reached through a derived class
// because the table keeps them protected.
struct ViewOptions : QTableView {
    // The member pointer has the type of the class that declares viewOptions, so it applies to a
    // plain QTableView without a cast.
    static QStyleOptionViewItem of(const QTableView *view) { return (view->*(&ViewOptions::viewOptions))(); }
};

bool inside(const QTableWidget *table, int row, int column)
{
    return row >= 0 && column >= 0 && row < table->rowCount() && column < table->columnCount();
}

}  // namespace

// With no current cell the table reports -1, so a negative index can still end at the spare item.
QTableWidgetItem *getSafeItem(QTableWidget *table, int row, int column)
{
    if (row < 0)
        row = table->currentRow();
    if (column < 0)
        column = table->currentColumn();
    if (!inside(table, row, column))
        return spareItem();
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(QString());
        item->setFlags(Qt::ItemFlags(CELL_FLAGS));
        table->setItem(row, column, item);
    }
    return item;
}

void setSafeItem(QTableWidget *table, int row, int column, const QString &text, const QVariant &value,
                 bool editable)
{
    if (!inside(table, row, column))
        return;
    QTableWidgetItem *item = table->item(row, column);
    if (item) {
        item->setText(text);
    } else {
        item = new QTableWidgetItem(text);
        // editable counts only for a new item; an existing one keeps its flags.
        item->setFlags(Qt::ItemFlags(editable ? CELL_FLAGS_EDITABLE : CELL_FLAGS));
        table->setItem(row, column, item);
    }
    item->setData(Qt::UserRole, value);
}

int findTabItem(QTableWidget *table, int column, QTableWidgetItem *item)
{
    for (int r = table->rowCount() - 1; r >= 0; --r)
        if (getSafeItem(table, r, column) == item)
            return r;
    return -1;
}

int findTabItem(QTableWidget *table, int column, const QString &text, int skipRow)
{
    for (int r = table->rowCount() - 1; r >= 0; --r) {
        if (r == skipRow)
            continue;
        // A user value of 5 matches the text "5"; a cell without a user value matches an empty
        // text.
        if (getSafeItem(table, r, column)->data(Qt::UserRole).toString() == text)
            return r;
    }
    return -1;
}

int addTabRows(QTableWidget *table, int n)
{
    int first = table->rowCount();
    table->setRowCount(first + n);
    return first;
}

void insertTabRows(QTableWidget *table, int position, int n)
{
    int old = table->rowCount();
    table->setRowCount(old + n);
    // Works from the bottom so that each target row is already vacated: with 4 rows, position 1
    // and n 2, rows 3, 2, 1 move to 5, 4, 3. Going downwards would lose items, since setItem
    // deletes what it replaces.
    for (int r = old - 1; r >= position && r >= 0; --r)
        for (int c = table->columnCount() - 1; c >= 0; --c)
            if (QTableWidgetItem *item = table->takeItem(r, c))
                table->setItem(r + n, c, item);
}

void swapTabRows(QTableWidget *table, int rowA, int rowB)
{
    int n = table->rowCount();
    if (rowA < 0 || rowB < 0 || rowA >= n || rowB >= n || rowA == rowB)
        return;
    for (int c = table->columnCount() - 1; c >= 0; --c) {
        // Both items are taken out before either is put back, because setItem deletes the item it
        // replaces.
        QTableWidgetItem *a = table->takeItem(rowA, c);
        QTableWidgetItem *b = table->takeItem(rowB, c);
        if (b)
            table->setItem(rowA, c, b);
        if (a)
            table->setItem(rowB, c, a);
    }
}

void GetTextRectangle(const QWidget *widget, const QString &text, QRect &rect)
{
    // The rectangle is relative to the origin on the baseline, so its top is usually negative.
    rect = QFontMetrics(widget->font()).boundingRect(text);
}

int columnFitWidth(const QTableView *table, int column, int firstRow, int lastRow)
{
    const QAbstractItemModel *model = table->model();
    if (!model || column < 0 || column >= model->columnCount(table->rootIndex()))
        return 0;
    const QHeaderView *header = table->horizontalHeader();
    int width = header && !header->isHidden() ? header->sectionSizeHint(column) : 0;
    const int rows = model->rowCount(table->rootIndex());
    // The default -1 becomes the last row; with no rows it stays -1, the loop is skipped and the
    // header alone decides.
    if (lastRow < 0 || lastRow >= rows)
        lastRow = rows - 1;
    const QStyleOptionViewItem option = ViewOptions::of(table);
    // The grid line takes a pixel of every cell.
    const int grid = table->showGrid() ? 1 : 0;
    for (int r = std::max(firstRow, 0); r <= lastRow; ++r) {
        if (table->isRowHidden(r))
            continue;
        const QModelIndex index = model->index(r, column, table->rootIndex());
        if (QAbstractItemDelegate *delegate = table->itemDelegate(index))
            width = std::max(width, delegate->sizeHint(option, index).width() + grid);
    }
    return width;
}

void adjustTableColumnWidth(QTableWidget *table)
{
    table->setUpdatesEnabled(false);
    for (int c = 0; c < table->columnCount(); ++c)
        table->horizontalHeader()->resizeSection(c, std::max(40, columnFitWidth(table, c)));
    table->setUpdatesEnabled(true);
}

void widenToColumns(QTableView *table)
{
    QWidget *window = table->window();
    // The viewport has its laid-out width only once the window is shown.
    if (!window->isVisible())
        return;
    const int more = table->horizontalHeader()->length() - table->viewport()->width();
    if (more <= 0)
        return;
    // Counts on the layout passing the added width to the table. Header 1000 and viewport 760 turn
    // a window of 800 into 1040; a screen with 1024 available and a frame of 10 limits it to 1014.
    int width = window->width() + more;
    if (const QScreen *screen = window->screen())
        width = std::min(width, screen->availableGeometry().width() - (window->frameGeometry().width() - window->width()));
    // The screen limit can fall below the present width; the window is never made narrower.
    if (width > window->width())
        window->resize(width, window->height());
}
