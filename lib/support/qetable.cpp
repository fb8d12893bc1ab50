#include "support/qetable.h"

#include "support/tablecells.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

QETableWidget::QETableWidget(QWidget *parent) : QTableWidget(parent) {}

void QETableWidget::mouseReleaseEvent(QMouseEvent *e)
{
    QTableWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::RightButton)
        emit mouseRClick(rowAt(e->pos().y()), columnAt(e->pos().x()));
}

namespace {

QFont markFont(QFont font)
{
    font.setPointSize(6);
    return font;
}

// Pixels between a sort sign and its header text.
constexpr int signGap = 2;

// The size of a sort sign: the 9-pixel mark and, for a numbered key, the
// rank's white box beside it (drawSSign).
QSize signSize(const QFontMetrics &fm, int number, bool ascending)
{
    if (number <= 0)
        return QSize(9, 9);
    const int h = fm.height() - 2;
    const int boxRight = (ascending ? 9 : 7) + fm.horizontalAdvance(QString::number(number)) + 1;
    return QSize(std::max(9, boxRight), std::max(9, 3 + h));
}

// The header's own style: a sort key's mark and its text are laid out as
// one group, placed in the section as the text alone would be (left,
// centred or right), so that the mark stands beside its text whatever the
// alignment. A section without text shows its mark centred.
class MarkRoomStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *header = qobject_cast<const QEHeaderView *>(widget);
        const auto *opt = qstyleoption_cast<const QStyleOptionHeader *>(option);
        const int key = element == CE_HeaderLabel && header && opt && header->orientation() == Qt::Horizontal
                            ? header->indexOfSCol(opt->section)
                            : -1;
        if (key < 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool ascending = header->sortcols[key].ascending;
        const int number = header->sortcols.size() > 1 ? key + 1 : 0;
        QFont font = markFont(header->font());
        QFontMetrics fm(font);
        const QSize sign = signSize(fm, number, ascending);
        const QRect r = opt->rect;
        const bool blank = opt->text.trimmed().isEmpty() && opt->icon.isNull();
        QStyleOptionHeader text = *opt;
        int x;
        if (blank) {
            x = header->sectionViewportPosition(opt->section) +
                (header->sectionSize(opt->section) - sign.width()) / 2;
        } else {
            const Qt::Alignment align = QStyle::visualAlignment(opt->direction, opt->textAlignment);
            const int room = r.width() - sign.width() - signGap;
            text.text = opt->fontMetrics.elidedText(opt->text, Qt::ElideRight, std::max(room, 0));
            const int group = sign.width() + signGap + opt->fontMetrics.horizontalAdvance(text.text);
            if (group >= r.width() || (align & Qt::AlignLeft))
                x = r.left();
            else if (align & Qt::AlignRight)
                x = r.right() + 1 - group;
            else
                x = r.left() + (r.width() - group) / 2;
            text.rect.setLeft(x + sign.width() + signGap);
            text.textAlignment = (opt->textAlignment & Qt::AlignVertical_Mask) | Qt::AlignLeft;
            QProxyStyle::drawControl(element, &text, painter, widget);
        }
        painter->save();
        painter->setFont(font);
        // The mark's outline in the pen a fresh painter has, not the text's.
        painter->setPen(QPen());
        drawSSign(*painter, fm, fm.height() - 2, x, r.top() + (r.height() - sign.height()) / 2, number, ascending);
        painter->restore();
    }
};

}  // namespace

QEHeaderView::QEHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    auto *style = new MarkRoomStyle;
    style->setParent(this);
    setStyle(style);
}

int QEHeaderView::markRoom() const
{
    if (orientation() != Qt::Horizontal)
        return 0;
    // The widest sign: an ascending key's rank box, for ranks up to the
    // number of columns; then the gap to the text.
    const QFontMetrics fm(markFont(font()));
    return signSize(fm, std::max(count(), 1), true).width() + signGap;
}

QSize QEHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Only a sort key's section shows a mark; a column that becomes a key
    // is measured again then (keysChanged).
    if (orientation() == Qt::Horizontal && indexOfSCol(logicalIndex) >= 0)
        size.rwidth() += markRoom();
    return size;
}

void QEHeaderView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &c : modelLinks)
        disconnect(c);
    modelLinks.clear();
    QHeaderView::setModel(model);
    if (!model || orientation() != Qt::Horizontal)
        return;
    // Sections grow to what new rows, texts and headers need; what the user
    // or the window made wider stays as it is while the table has the room.
    modelLinks = {
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &a, const QModelIndex &b) { contentsChanged(a.row(), b.row()); }),
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { contentsChanged(first, last); }),
        connect(model, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation, int, int) { contentsChanged(0, -1); }),
        connect(model, &QAbstractItemModel::columnsInserted, this, [this] { contentsChanged(0, INT_MAX); }),
        connect(model, &QAbstractItemModel::modelReset, this, [this] { contentsChanged(0, INT_MAX); }),
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { contentsChanged(0, INT_MAX); }),
    };
}

void QEHeaderView::contentsChanged(int firstRow, int lastRow)
{
    // A sort moves the cells, it changes none of them.
    if (sortingRows)
        return;
    if (growPending && dirtyFirst <= dirtyLast) {
        if (firstRow <= lastRow) {
            dirtyFirst = std::min(dirtyFirst, firstRow);
            dirtyLast = std::max(dirtyLast, lastRow);
        }
    } else {
        dirtyFirst = firstRow;
        dirtyLast = lastRow;
    }
    if (growPending)
        return;
    growPending = true;
    // Once per pass of the event loop: a table being filled or sorted
    // changes many cells in a row, and each would measure them all again.
    QMetaObject::invokeMethod(this, [this] { growSections(); }, Qt::QueuedConnection);
}

void QEHeaderView::growSections()
{
    growPending = false;
    const bool click = sortClick;
    sortClick = false;
    const auto *table = qobject_cast<const QTableView *>(parentWidget());
    if (!table || table->horizontalHeader() != this || !model())
        return;
    const int first = dirtyFirst, last = std::min(dirtyLast, model()->rowCount(table->rootIndex()) - 1);
    dirtyFirst = 0;
    dirtyLast = -1;
    for (int c = 0; c < count(); ++c) {
        if (isSectionHidden(c))
            continue;
        // Without changed rows only the header is measured.
        const int need = first <= last ? columnFitWidth(table, c, first, last) : sectionSizeHint(c);
        if (sectionSize(c) < need)
            resizeSection(c, need);
    }
    // Short of room: a column wider than its header and its cells need (a
    // width kept from before, or the default) gives the excess back, so that
    // as many columns as the table's width allows are in view. Not after a
    // click that sorts: the columns would move under the pointer, and the
    // next click at the same place would sort another one.
    if (click || !table->isVisible() || length() <= viewport()->width())
        return;
    for (int c = 0; c < count(); ++c) {
        if (isSectionHidden(c))
            continue;
        const int need = columnFitWidth(table, c);
        if (sectionSize(c) > need)
            resizeSection(c, need);
    }
}

int QEHeaderView::indexOfSCol(int column) const
{
    for (int i = sortcols.size() - 1; i >= 0; --i)
        if (sortcols[i].column == column)
            return i;
    return -1;
}

int QEHeaderView::indexOfColType(int column) const
{
    for (int i = coltypes.size() - 1; i >= 0; --i)
        if (coltypes[i].column == column)
            return i;
    return -1;
}

int QEHeaderView::getColType(int column) const
{
    int i = indexOfColType(column);
    return i < 0 ? 0 : coltypes[i].type;
}

void QEHeaderView::setColType(int column, int type)
{
    int i = indexOfColType(column);
    if (i >= 0) {
        if (type != 0)
            coltypes[i].type = type;
        else
            coltypes.remove(i);
    } else if (type != 0) {
        coltypes.append(tabctype{column, type});
    }
    int k = indexOfSCol(column);
    if (k >= 0)
        sortcols[k].type = type;
}

void QEHeaderView::resetColTypes()
{
    coltypes.clear();
}

void QEHeaderView::getSortColumns(QVector<tabsorting> &keys) const
{
    keys = sortcols;
}

bool QEHeaderView::getSortColumn(int index, tabsorting &key) const
{
    if (index < 0 || index >= sortcols.size())
        return false;
    key = sortcols[index];
    return true;
}

void QEHeaderView::setSortColumns(QVector<tabsorting> &keys)
{
    sortcols = keys;
    repaintKeys(sortcols);
    keysChanged();
}

void QEHeaderView::keysChanged()
{
    // A key's section needs the room of its mark beside the text.
    contentsChanged(0, -1);
}

void QEHeaderView::applySorting()
{
    emit beforeSorting();
    sortingRows = true;
    if (auto *table = qobject_cast<QTableWidget *>(parentWidget()))
        customTabSort(table, sortcols);
    sortingRows = false;
    emit afterSorting();
}

void QEHeaderView::repaintSection(int logical)
{
    if (logical < 0 || logical >= count())
        return;
    int pos = sectionViewportPosition(logical);
    viewport()->update(QRect(pos, 0, sectionSize(logical), viewport()->height()));
}

void QEHeaderView::repaintKeys(const QVector<tabsorting> &keys)
{
    for (int i = keys.size() - 1; i >= 0; --i)
        repaintSection(keys[i].column);
}

void QEHeaderView::mousePressEvent(QMouseEvent *e)
{
    QHeaderView::mousePressEvent(e);
    pressSection = logicalIndexAt(e->pos().x());
    pressButton = e->button();
}

void QEHeaderView::mouseReleaseEvent(QMouseEvent *e)
{
    QHeaderView::mouseReleaseEvent(e);
    // Only a click sorts: a release whose press went elsewhere is none. A
    // press on a closed drop-down list opens it with its header under the
    // pointer, and the release that follows lands there.
    const int pressed = pressSection;
    const Qt::MouseButton button = pressButton;
    pressSection = -1;
    pressButton = Qt::NoButton;
    if (button != e->button() || pressed < 0)
        return;
    if (e->button() == Qt::RightButton) {
        QVector<tabsorting> former = sortcols;
        sortcols = {tabsorting{0, getColType(0), true}};
        repaintKeys(former);
        repaintSection(0);
        sortClick = true;
        keysChanged();
        applySorting();
        return;
    }
    int x = e->pos().x();
    int c = logicalIndexAt(x);
    if (c < 0 || c != pressed)
        return;
    // Positions are the viewport's, so a scrolled table sorts the column the
    // user sees under the pointer.
    int left = sectionViewportPosition(c);
    if (!(left + 4 < x && x < left + sectionSize(c) - 4))
        return;  // within 4 pixels of a border the click resizes, it does not sort
    if (e->button() != Qt::LeftButton)
        return;
    int k = indexOfSCol(c);
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    QVector<tabsorting> former = sortcols;
    if (k >= 0) {
        if (ctrl || sortcols.size() == 1) {
            sortcols[k].ascending = !sortcols[k].ascending;
            repaintSection(c);
        } else {
            sortcols = {tabsorting{c, getColType(c), true}};
            repaintKeys(former);
            repaintSection(c);
        }
    } else {
        tabsorting key{c, getColType(c), true};
        if (ctrl)
            sortcols.append(key);
        else
            sortcols = {key};
        repaintKeys(former);
        repaintSection(c);
    }
    sortClick = true;
    keysChanged();
    applySorting();
}

void QEHeaderView::paintEvent(QPaintEvent *e)
{
    // The sort marks are painted with their sections' labels (MarkRoomStyle),
    // where the place of the text is known.
    QHeaderView::paintEvent(e);
}

int customTabCmp(int typeA, int typeB, const QTableWidgetItem *a, const QTableWidgetItem *b)
{
    if (typeA != typeB || !a || !b)
        return 0;
    int t = typeA;
    if (t == 0)
        return QString::compare(a->text(), b->text(), Qt::CaseInsensitive);
    if (t < 1 || t > 3)
        return 0;
    QVariant va = a->data(Qt::UserRole);
    QVariant vb = b->data(Qt::UserRole);
    int target = t == 1 ? QMetaType::QDateTime : t == 2 ? QMetaType::LongLong : QMetaType::Double;
    // An invalid (absent) value converts to nothing: such cells sort first.
    bool ca = va.isValid() && va.canConvert(target);
    bool cb = vb.isValid() && vb.canConvert(target);
    if (ca && cb) {
        if (t == 1) {
            QDateTime x = va.toDateTime(), y = vb.toDateTime();
            return x < y ? -1 : x == y ? 0 : 1;
        }
        if (t == 2) {
            qlonglong x = va.toLongLong(), y = vb.toLongLong();
            return x < y ? -1 : x == y ? 0 : 1;
        }
        double x = va.toDouble(), y = vb.toDouble();
        return x < y ? -1 : x == y ? 0 : 1;
    }
    if (ca)
        return 1;
    if (cb)
        return -1;
    return 0;
}

namespace {

bool holdsNaN(const QTableWidgetItem *item)
{
    QVariant v = item->data(Qt::UserRole);
    return v.isValid() && v.canConvert(QMetaType::Double) && std::isnan(v.toDouble());
}

// customTabCmp answers "after" both ways when a real value is NaN, which no
// sort can order by (std::sort then runs past the rows). For sorting, NaN
// ranks after every number and equal to itself.
int sortCmp(int type, const QTableWidgetItem *a, const QTableWidgetItem *b)
{
    if (type == 3 && a && b) {
        bool na = holdsNaN(a), nb = holdsNaN(b);
        if (na || nb)
            return na == nb ? 0 : na ? 1 : -1;
    }
    return customTabCmp(type, type, a, b);
}

}  // namespace

void customTabSort(QTableWidget *table, QVector<tabsorting> &keys)
{
    if (keys.isEmpty())
        return;
    int n = table->rowCount();
    int columns = table->columnCount();
    int curRow = table->currentRow();
    int curCol = table->currentColumn();
    QTableWidgetItem *current = curRow >= 0 ? getSafeItem(table, curRow, 0) : nullptr;
    table->setUpdatesEnabled(false);

    // Sort row numbers by the keys, then move whole rows into that order.
    // This is O(n log n) where exchanging rows one by one would be quadratic
    // for the thousands of channels a server can list.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::vector<const QTableWidgetItem *> cells(static_cast<size_t>(n) * keys.size());
    // A key column the table lacks (keys come from the settings file) has no
    // cells: all rows compare equal on it.
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < keys.size(); ++k)
            if (keys[k].column >= 0 && keys[k].column < columns)
                cells[static_cast<size_t>(r) * keys.size() + k] = getSafeItem(table, r, keys[k].column);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < keys.size(); ++k) {
            int cmp = sortCmp(keys[k].type, cells[static_cast<size_t>(a) * keys.size() + k],
                              cells[static_cast<size_t>(b) * keys.size() + k]);
            if (cmp != 0)
                return keys[k].ascending ? cmp < 0 : cmp > 0;
        }
        return false;
    });
    std::vector<QTableWidgetItem *> items(static_cast<size_t>(n) * columns);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < columns; ++c)
            items[static_cast<size_t>(r) * columns + c] = table->takeItem(r, c);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < columns; ++c)
            if (QTableWidgetItem *item = items[static_cast<size_t>(order[r]) * columns + c])
                table->setItem(r, c, item);

    if (current) {
        int row = findTabItem(table, 0, current);
        if (row >= 0)
            table->setCurrentCell(row, curCol);
    }
    table->setUpdatesEnabled(true);
}

void customTabSort(QTableWidget *table)
{
    if (auto *header = qobject_cast<QEHeaderView *>(table->horizontalHeader()))
        customTabSort(table, header->sortcols);
}

void printText(QPainter &p, QFontMetrics &fm, int h, int x, int y, const QString &text)
{
    int w = fm.horizontalAdvance(text);
    p.fillRect(QRect(x, y, w + 1, h), Qt::white);
    p.setPen(Qt::black);
    p.drawText(QPoint(x + 1, y + h - 1), text);
}

void drawSMark(QPainter &p, int x, int y, bool ascending)
{
    QPoint p0, p1, p2;
    if (ascending) {
        p0 = QPoint(x + 4, y);
        p1 = QPoint(x, y + 8);
        p2 = QPoint(x + 8, y + 8);
    } else {
        p0 = QPoint(x, y);
        p1 = QPoint(x + 8, y);
        p2 = QPoint(x + 4, y + 8);
    }
    const QPoint poly[3] = {p0, p1, p2};
    p.drawPolygon(poly, 3, Qt::OddEvenFill);
    p.setPen(Qt::darkGray);
    p.drawLine(p0, p2);
    p.setPen(QColor(64, 64, 64));
    p.drawLine(p1, p0);
    p.setPen(Qt::white);
    p.drawLine(p1, p2);
}

void drawSSign(QPainter &p, QFontMetrics &fm, int h, int x, int y, int number, bool ascending)
{
    if (number > 0) {
        p.setBrush(QBrush(Qt::white, Qt::SolidPattern));
        printText(p, fm, h, ascending ? x + 9 : x + 7, y + 3, QString::number(number));
    }
    p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
    drawSMark(p, x, y, ascending);
}
