#include "support/tablecells.h"

#include <QHeaderView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// A table whose column 0 holds the row's original number as text and value,
// so moves and swaps can be read back.
void fill(QTableWidget &t, int rows, int cols)
{
    t.setRowCount(rows);
    t.setColumnCount(cols);
    for (int r = 0; r < rows; ++r)
        setSafeItem(&t, r, 0, QString::number(r), r * 10, false);
}

QString col0(QTableWidget &t, int row)
{
    QTableWidgetItem *item = t.item(row, 0);
    return item ? item->text() : QStringLiteral("-");
}

}  // namespace

TEST(TableCells, SafeItemsAreCreatedOnceWithTheirFlags)
{
    QTableWidget t(3, 2);
    QTableWidgetItem *a = getSafeItem(&t, 1, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QString());
    EXPECT_EQ(int(a->flags()), CELL_FLAGS);
    EXPECT_EQ(getSafeItem(&t, 1, 1), a);
    EXPECT_EQ(t.item(1, 1), a);

    setSafeItem(&t, 0, 0, "x", 7, true);
    EXPECT_EQ(int(t.item(0, 0)->flags()), CELL_FLAGS_EDITABLE);
    // An existing editable item keeps its flags when set as not editable.
    setSafeItem(&t, 0, 0, "y", 8, false);
    EXPECT_EQ(int(t.item(0, 0)->flags()), CELL_FLAGS_EDITABLE);
    EXPECT_EQ(t.item(0, 0)->text(), QString("y"));
    EXPECT_EQ(t.item(0, 0)->data(Qt::UserRole).toInt(), 8);

    // The current cell stands in for negative indexes.
    t.setCurrentCell(2, 1);
    QTableWidgetItem *current = getSafeItem(&t, -1, -1);
    EXPECT_EQ(current, t.item(2, 1));
    // Outside the table: a usable item that is not part of it.
    QTableWidgetItem *outside = getSafeItem(&t, 9, 0);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->tableWidget(), nullptr);
}

TEST(TableCells, RowsAreInsertedAddedAndSwapped)
{
    QTableWidget t;
    fill(t, 4, 2);
    insertTabRows(&t, 2, 3);
    ASSERT_EQ(t.rowCount(), 7);
    QStringList got;
    for (int r = 0; r < 7; ++r)
        got << col0(t, r);
    EXPECT_EQ(got, QStringList({"0", "1", "-", "-", "-", "2", "3"}));

    QTableWidget u;
    fill(u, 4, 2);
    EXPECT_EQ(addTabRows(&u, 2), 4);
    EXPECT_EQ(u.rowCount(), 6);

    swapTabRows(&u, 0, 3);
    EXPECT_EQ(col0(u, 0), QString("3"));
    EXPECT_EQ(col0(u, 3), QString("0"));
    swapTabRows(&u, 0, 6);  // row index equal to the row count: nothing
    swapTabRows(&u, 1, 1);
    swapTabRows(&u, -1, 2);
    EXPECT_EQ(col0(u, 0), QString("3"));
    EXPECT_EQ(col0(u, 1), QString("1"));
}

TEST(TableCells, FindsRowsByItemAndByValueFromTheEnd)
{
    QTableWidget t;
    fill(t, 6, 1);
    setSafeItem(&t, 5, 0, "three", "3", false);
    setSafeItem(&t, 1, 0, "three too", "3", false);
    EXPECT_EQ(findTabItem(&t, 0, "3", -1), 5);
    EXPECT_EQ(findTabItem(&t, 0, "3", 5), 1);
    EXPECT_EQ(findTabItem(&t, 0, "3 ", -1), -1);
    EXPECT_EQ(findTabItem(&t, 0, t.item(2, 0)), 2);
    QTableWidgetItem stray;
    EXPECT_EQ(findTabItem(&t, 0, &stray), -1);
}

TEST(TableCells, ColumnWidthsFitHeaderAndCellsAsTheStyleMeasuresThem)
{
    QTableWidget t(3, 4);
    t.setHorizontalHeaderLabels({"a", "a rather long header text", "x", "Начало данных"});
    setSafeItem(&t, 0, 0, "", 0, false);
    setSafeItem(&t, 1, 1, "x", 0, false);
    setSafeItem(&t, 2, 2, "15.12.2026 12:34:56.789", 0, false);
    t.item(2, 2)->setFlags(t.item(2, 2)->flags() | Qt::ItemIsUserCheckable);
    t.item(2, 2)->setCheckState(Qt::Checked);
    setSafeItem(&t, 0, 3, "-", 0, false);
    adjustTableColumnWidth(&t);
    EXPECT_EQ(t.columnWidth(0), 40);
    // What Qt's own fit to contents gives: the header's size hint and the
    // delegate's size of every cell, grid line included.
    const QAbstractItemView &view = t;
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(t.columnWidth(c), std::max({40, t.horizontalHeader()->sectionSizeHint(c), view.sizeHintForColumn(c)}))
            << c;
    // Only the rows asked for are measured.
    EXPECT_LT(columnFitWidth(&t, 2, 0, 1), columnFitWidth(&t, 2));
    t.setRowHidden(2, true);
    EXPECT_EQ(columnFitWidth(&t, 2), t.horizontalHeader()->sectionSizeHint(2));
}
