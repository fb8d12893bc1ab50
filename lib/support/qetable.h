// Sortable tables: a header that sorts its table by several columns chosen
// with clicks and paints the sort marks, a table that reports right clicks,
// and the row sorter behind them. Rows are reordered by moving their items,
// never by Qt's own sort machinery, so the program's cells keep their values.
#pragma once

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QVector>

// One sort key: column type 0 text, 1 date-time, 2 integer, 3 real.
struct tabsorting {
    int column;
    int type;
    bool ascending;
};

// The type of one column (never 0: a column without an entry is text).
struct tabctype {
    int column;
    int type;
};

class QETableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit QETableWidget(QWidget *parent = nullptr);

signals:
    void mouseRClick(int row, int col);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

class QEHeaderView : public QHeaderView {
    Q_OBJECT
public:
    QEHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    int indexOfSCol(int column) const;
    int indexOfColType(int column) const;
    int getColType(int column) const;
    void setColType(int column, int type);
    void resetColTypes();
    void getSortColumns(QVector<tabsorting> &keys) const;
    bool getSortColumn(int index, tabsorting &key) const;
    void setSortColumns(QVector<tabsorting> &keys);
    void applySorting();

    // Room a numbered sort mark and its gap take beside a section's text:
    // a key section's size hint includes it, and a section that becomes a
    // key grows by it.
    int markRoom() const;
    void setModel(QAbstractItemModel *model) override;

    QVector<tabsorting> sortcols;
    QVector<tabctype> coltypes;

signals:
    void beforeSorting();
    void afterSorting();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    void repaintSection(int logical);
    void repaintKeys(const QVector<tabsorting> &keys);
    void contentsChanged(int firstRow, int lastRow);
    void growSections();
    void keysChanged();

    // The section and button of the press that a release completes into a
    // click; -1 and no button when the header saw no press.
    int pressSection = -1;
    Qt::MouseButton pressButton = Qt::NoButton;
    QVector<QMetaObject::Connection> modelLinks;
    bool growPending = false;
    bool sortingRows = false;  // applySorting is moving the rows
    bool sortClick = false;    // the pending measurement follows a click that sorts
    int dirtyFirst = 0;
    int dirtyLast = -1;
};

void customTabSort(QTableWidget *table, QVector<tabsorting> &keys);
void customTabSort(QTableWidget *table);
int customTabCmp(int typeA, int typeB, const QTableWidgetItem *a, const QTableWidgetItem *b);
void drawSSign(QPainter &p, QFontMetrics &fm, int h, int x, int y, int number, bool ascending);
void drawSMark(QPainter &p, int x, int y, bool ascending);
void printText(QPainter &p, QFontMetrics &fm, int h, int x, int y, const QString &text);
