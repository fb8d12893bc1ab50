/*
 * Fills and measures tables, searches and extends combo boxes and models, turns form fields into
 * variants and stores window geometry. Most functions first test for null widgets and positions
 * out of range, and then do nothing or return a "none" value. Several build on each other:
 * clearing a table goes through safesetcell, both model text searches share matchRow, a sorted
 * setcombo inserts through addsorted, and the field conversions ask marked before they touch the
 * value. savewin and loadwin share one set of settings keys, so a change to a key or its meaning
 * must be made in both.
 */
#include "support/widgethelpers.h"

#include "support/numtext.h"
#include "support/qnsettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimeEdit>
#include <QUrl>

/* Table cells ----------------------------------------------------------- */

QTableWidgetItem* safesetcell(QTableWidget* table, int row, int column, const QString& text)
{
    // setItem ignores a cell outside the table and would leak the item.
    if (table == nullptr || row < 0 || column < 0 || row >= table->rowCount() || column >= table->columnCount())
        return nullptr;
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        // The table now owns the item; the returned pointer is valid only while the cell keeps it.
        table->setItem(row, column, item);
    }
    // Only the text is written, so an item that was already there keeps its font, colours and user
    // data.
    item->setData(Qt::DisplayRole, text);
    return item;
}

// Works like safesetcell on a column's header section: an existing item is reused, a new one
// passes to the table.
QTableWidgetItem* safesethh(QTableWidget* table, int column, const QString& text)
{
    if (table == nullptr || column < 0 || column >= table->columnCount())
        return nullptr;
    QTableWidgetItem* item = table->horizontalHeaderItem(column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        table->setHorizontalHeaderItem(column, item);
    }
    item->setData(Qt::DisplayRole, text);
    return item;
}

// The row counterpart of safesethh, with the section checked against the row count.
QTableWidgetItem* safesetvh(QTableWidget* table, int row, const QString& text)
{
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return nullptr;
    QTableWidgetItem* item = table->verticalHeaderItem(row);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        table->setVerticalHeaderItem(row, item);
    }
    item->setData(Qt::DisplayRole, text);
    return item;
}

void clearsgtab(QTableWidget* table)
{
    if (table == nullptr)
        return;
    // Rows from the second down are deleted with their items, while a table without rows gains
    // one. The first row's items survive and only lose their text below; columns and headers stay.
    table->setRowCount(1);
    for (int c = 0; c < table->columnCount(); ++c)
        safesetcell(table, 0, c, QString());
}

void filltw(QTableWidget* table)
{
    if (table == nullptr)
        return;
    const int rows = table->rowCount(), columns = table->columnCount();
    // isHidden asks whether the header was switched off; a test of isVisible would also skip the
    // header of a table whose window is not shown yet.
    if (!table->horizontalHeader()->isHidden())
        for (int c = columns - 1; c >= 0; --c)
            if (table->horizontalHeaderItem(c) == nullptr)
                table->setHorizontalHeaderItem(c, new QTableWidgetItem());
    const bool vertical = !table->verticalHeader()->isHidden();
    for (int r = rows - 1; r >= 0; --r) {
        if (vertical && table->verticalHeaderItem(r) == nullptr)
            table->setVerticalHeaderItem(r, new QTableWidgetItem());
        // Only gaps are filled, so existing items keep their contents, and code that runs
        // afterwards can use item(r, c) without a null test.
        for (int c = columns - 1; c >= 0; --c)
            if (table->item(r, c) == nullptr)
                table->setItem(r, c, new QTableWidgetItem());
    }
}

void setsgcolallvisible(QTableWidget* table, int column)
{
    if (table == nullptr || column < 0 || column >= table->columnCount())
        return;
    const QFontMetrics fm(table->font());
    // The row height is a setting of the whole table, so it changes even when just one column is
    // fitted.
    table->verticalHeader()->setDefaultSectionSize(fm.height() + 2);
    // Texts are measured in the table's font, not in one set on an item. A widest text of 52
    // pixels gives a column of 60; a column without items or header text stays at 8.
    int width = 8;
    for (int r = 0; r < table->rowCount(); ++r)
        if (const QTableWidgetItem* item = table->item(r, column))
            width = qMax(width, fm.horizontalAdvance(item->text()) + 8);
    if (const QTableWidgetItem* head = table->horizontalHeaderItem(column))
        width = qMax(width, fm.horizontalAdvance(head->text()) + 8);
    table->setColumnWidth(column, width);
}

void setsgallvisible(QTableWidget* table)
{
    if (table == nullptr)
        return;
    // Painting is held back during the loop, so the table is not redrawn after each column.
    table->setUpdatesEnabled(false);
    for (int c = table->columnCount() - 1; c >= 0; --c)
        setsgcolallvisible(table, c);
    table->setUpdatesEnabled(true);
}

void drawsortmark(QTableWidget* table, QPainter* painter, int column, int row, bool down)
{
    // A hidden column or row has size 0 and so gets no mark.
    if (table == nullptr || painter == nullptr || column < 0 || row < 0 || column >= table->columnCount() ||
        row >= table->rowCount() || table->columnWidth(column) <= 2 || table->rowHeight(row) <= 2)
        return;
    // The edges are summed from the first cell. With columns 50 and 60 wide and rows 20 high, the
    // mark for column 1, row 2 has right = 110 - 4 = 106 and top = 40 + 4 = 44; side is 12, so
    // left is 94, bottom 56 and middle 100.
    int right = -4;
    for (int c = 0; c <= column; ++c)
        right += table->columnWidth(c);
    int top = 4;
    for (int r = 0; r < row; ++r)
        top += table->rowHeight(r);
    const int side = table->rowHeight(row) - 8;
    const int left = right - side, bottom = top + side, middle = (left + right) / 2;

    // Pen and brush start as copies of the painter's own, so properties not set here, such as the
    // pen's width, carry over.
    QPen pen = painter->pen();
    pen.setStyle(Qt::SolidLine);
    pen.setColor(Qt::white);
    painter->setPen(pen);
    QBrush brush = painter->brush();
    brush.setStyle(Qt::SolidPattern);
    brush.setColor(Qt::red);
    painter->setBrush(brush);
    QPen grey = pen;
    grey.setColor(Qt::darkGray);

    // The polygon gets a white outline first, then two of its edges are drawn over in grey. The
    // order matters: the upward mark keeps a white base, the downward one a white right slope.
    if (!down) {
        const QPoint up[3] = {QPoint(right, bottom), QPoint(left, bottom), QPoint(middle, top)};
        painter->drawPolygon(up, 3, Qt::OddEvenFill);
        painter->drawLine(right, bottom, left, bottom);
        painter->setPen(grey);
        painter->drawLine(left, bottom, middle, top);
        painter->drawLine(middle, top, right, bottom);
    } else {
        const QPoint dn[3] = {QPoint(right, top), QPoint(left, top), QPoint(middle, bottom)};
        painter->drawPolygon(dn, 3, Qt::OddEvenFill);
        painter->drawLine(right, top, middle, bottom);
        painter->setPen(grey);
        painter->drawLine(right, top, left, top);
        painter->drawLine(left, top, middle, bottom);
    }
}

/* Combo boxes and item models ------------------------------------------ */

int findstiobject(QStandardItemModel* model, int id, int notFound)
{
    if (model == nullptr)
        return notFound;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QStandardItem* item = model->item(r, 0);
        // A row without an item has no number either: the search ends there.
        if (item == nullptr)
            return notFound;
        // ok tells a stored 0 from missing data, since both convert to 0.
        bool ok = false;
        const int v = item->data(Qt::UserRole).toInt(&ok);
        // The first row without a number ends the search, so rows with ids must come before the
        // others: with 5, 7, none, 9 a search for 9 gives notFound.
        if (!ok)
            return notFound;
        if (v == id)
            return r;
    }
    return notFound;
}

static Qt::CaseSensitivity sensitivity(bool caseSensitive)
{
    return caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

int findstsstr(QComboBox* combo, const QString& text, int role, bool caseSensitive, int notFound)
{
    if (combo == nullptr)
        return notFound;
    // An entry without data in this role reads as the empty text, so searching for the empty text
    // finds it.
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i, role).toString().compare(text, sensitivity(caseSensitive)) == 0)
            return i;
    return notFound;
}

// Returns the first matching item of column 0, still owned by the model, so that one search can
// yield either a row number or an index.
static const QStandardItem* matchRow(QStandardItemModel* model, const QString& text, int role, bool caseSensitive)
{
    if (model == nullptr)
        return nullptr;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QStandardItem* item = model->item(r, 0);
        // A row without an item is passed over here and the search goes on, unlike in
        // findstiobject.
        if (item != nullptr && item->data(role).toString().compare(text, sensitivity(caseSensitive)) == 0)
            return item;
    }
    return nullptr;
}

int findstsstr(QStandardItemModel* model, const QString& text, int role, bool caseSensitive, int notFound)
{
    const QStandardItem* item = matchRow(model, text, role, caseSensitive);
    return item != nullptr ? item->row() : notFound;
}

QModelIndex findstsstrm(QStandardItemModel* model, const QString& text, int role, bool caseSensitive,
                        QModelIndex notFound)
{
    const QStandardItem* item = matchRow(model, text, role, caseSensitive);
    return item != nullptr ? item->index() : notFound;
}

int setcombo(QComboBox* combo, QString text)
{
    if (combo == nullptr)
        return -1;
    int found = -1;
    // Counting down makes the last of several equal entries win: with "Red" and "red", the text
    // "RED" selects 1. The empty text is not searched for, even if the list has an empty entry.
    if (!text.isEmpty())
        for (int i = combo->count() - 1; i >= 0 && found < 0; --i)
            if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
                found = i;
    combo->setCurrentIndex(found);
    return found;
}

int setcombo(QComboBox* combo, QString text, bool add, bool sorted)
{
    if (combo == nullptr)
        return -1;
    int found = -1;
    // This overload compares case exactly and searches from the front. "abc" does not find "ABC"
    // and, with add set, gets an entry of its own; the empty text is treated like any other.
    for (int i = 0; i < combo->count() && found < 0; ++i)
        if (combo->itemData(i, Qt::DisplayRole).toString() == text)
            found = i;
    if (found < 0 && add) {
        if (sorted) {
            found = addsorted(combo, text);
        } else {
            combo->addItem(text);
            found = combo->count() - 1;
        }
    }
    // found is still -1 when nothing matched and add is off, which leaves the combo box without a
    // current entry.
    combo->setCurrentIndex(found);
    return found;
}

int addsorted(QComboBox* combo, const QString& text)
{
    if (combo == nullptr)
        return -1;
    // The scan stops at the first greater entry, so the list must already be sorted without regard
    // to case. An equal entry is not greater: "cat" added to "Ant", "Cat", "Dog" goes to index 2,
    // after "Cat".
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) > 0) {
            combo->insertItem(i, text);
            return i;
        }
    combo->addItem(text);
    return combo->count() - 1;
}

/* Form fields to record values ----------------------------------------- */

static bool marked(const QObject* field)
{
    if (field == nullptr)
        return false;
    bool ok = false;
    // A property that was never set gives an invalid variant, which fails the conversion and
    // leaves the field unmarked.
    const int tag = field->property("tag").toInt(&ok);
    return ok && tag > 0;
}

static bool isZeroDate(const QDateTime& dt)
{
    // The tolerance absorbs small fractions of a second: 00:00:00.099 on that day still counts as
    // zero, 00:00:00.100 does not.
    return dt.date() == QDate(1899, 12, 30) && dt.time().isValid() && dt.time().msecsSinceStartOfDay() < 100;
}

bool edittos(QLineEdit* edit, QVariant& value)
{
    if (!marked(edit))
        return false;
    const QString text = edit->text();
    // The null keeps its type, so a reader can tell "no text" from a text. Blanks are not trimmed
    // and count as text.
    value = text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
    return true;
}

bool edittonum(QLineEdit* edit, QVariant& value, bool integer)
{
    if (!marked(edit))
        return false;
    const QString text = edit->text();
    if (text.isEmpty()) {
        // The null is of type Int even when a fraction is expected.
        value = QVariant(QVariant::Int);
        return true;
    }
    if (integer) {
        int v;
        // v has no value until the conversion succeeds, so it is read only then. The caller should
        // give value a sensible content beforehand, because the true returned below does not tell
        // whether it was replaced.
        if (trystrtoint(text, v))
            value = v;
    } else {
        double v;
        if (trystrtofloat2(text, v))
            value = v;
    }
    return true;
}

bool dttodt(QDateTimeEdit* edit, QVariant& value)
{
    if (!marked(edit))
        return false;
    const QDateTime dt = edit->dateTime();
    value = isZeroDate(dt) ? QVariant(QVariant::DateTime) : QVariant(dt);
    return true;
}

bool dttodt(QDateEdit* dateEdit, QTimeEdit* timeEdit, QVariant& value)
{
    if (!marked(dateEdit) && !marked(timeEdit))
        return false;
    // One field may be absent. Without a time field the time is midnight, so a date field at
    // 1899-12-30 alone gives the null; without a date field the date is invalid, which never
    // equals the zero date.
    const QDate date = dateEdit != nullptr ? dateEdit->date() : QDate();
    const QTime time = timeEdit != nullptr ? timeEdit->time() : QTime(0, 0);
    const QDateTime dt(date, time, Qt::LocalTime);
    value = isZeroDate(dt) ? QVariant(QVariant::DateTime) : QVariant(dt);
    return true;
}

/* Files ----------------------------------------------------------------- */

bool shellopenfile(const QString& path)
{
    // Only a file that is there goes to the desktop, and only as a local
    // file: no text becomes a link or a program's argument.
    const QFileInfo info(path);
    // isFile is false for folders as well as for missing paths.
    if (path.isEmpty() || !info.isFile())
        return false;
    // fromLocalFile keeps characters such as # and % as part of the file name instead of reading
    // them as link syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool runod(const QString& caption, const QString& filters, const QString& file, int filterIndex, QString& chosen)
{
    const QFileInfo info(file);
    // The folder is taken only from a path that exists; otherwise it is left empty and the dialog
    // picks its own starting place.
    const QString folder = !file.isEmpty() && info.exists() ? info.absolutePath() : QString();
    QFileDialog dialog(QApplication::activeWindow(), caption, folder, filters);
    const QStringList names = filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // An index out of range is pulled to the nearest filter: of three filters, 0 selects the first
    // and 9 the third.
    if (!names.isEmpty())
        dialog.selectNameFilter(names.at(qBound(1, filterIndex, names.size()) - 1));
    if (!file.isEmpty())
        dialog.selectFile(file);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    // chosen is written only here, so after a cancelled dialog the caller still has its previous
    // value.
    chosen = files.first();
    return true;
}

/* Window position ------------------------------------------------------- */

static int primaryScreenIndex()
{
    // 0 is also the result when there are no screens, so the caller must still compare it with the
    // size of the list.
    const int i = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    return i < 0 ? 0 : i;
}

void savewin(QMainWindow* window, QNSettings* settings, QString group)
{
    if (window == nullptr || settings == nullptr)
        return;
    // The position includes the window frame and the size does not, which is what move and resize
    // expect when loadwin applies them.
    int x = window->x(), y = window->y(), w = window->width(), h = window->height();
    const QList<QScreen*> screens = QGuiApplication::screens();
    int screen = -1;
    settings->beginGroup(group);
    if (window->isMaximized()) {
        settings->setValue(QStringLiteral("winstate"), QStringLiteral("max"));
        for (int i = 0; i < screens.size() && screen < 0; ++i) {
            const QRect a = screens[i]->availableGeometry();
            // A maximized window's frame may lie a little outside the area: at -8, -8 it still
            // matches an area that starts at 0, 0.
            if (qAbs(a.left() - x) < 30 && qAbs(a.top() - y) < 30)
                screen = i;
        }
        if (screen < 0)
            screen = screens.indexOf(QGuiApplication::primaryScreen());
        if (screen >= 0) {
            // The screen's area is stored in place of the window's own numbers, so the size it had
            // before being maximized is not kept.
            const QRect a = screens[screen]->availableGeometry();
            x = a.left();
            y = a.top();
            w = a.width();
            h = a.height();
        }
    } else {
        settings->setValue(QStringLiteral("winstate"), QStringLiteral("norm"));
        // The top left corner alone decides the screen. When it lies on none, screen stays -1 and
        // is stored as 0.
        for (int i = 0; i < screens.size() && screen < 0; ++i)
            if (screens[i]->geometry().contains(QPoint(x, y)))
                screen = i;
    }
    settings->setValue(QStringLiteral("winwidth"), w);
    settings->setValue(QStringLiteral("winheight"), h);
    settings->setValue(QStringLiteral("winx"), x);
    settings->setValue(QStringLiteral("winy"), y);
    settings->setValue(QStringLiteral("monitor"), qMax(screen, 0));
    settings->endGroup();
}

// Cuts one dimension at the far edge of the area; when that leaves less
// than the least size, the window keeps the least size and moves back.
static void fitSpan(int& pos, int& size, int start, int extent, int least)
{
    // A span that ends inside the area is left alone, even when it is smaller than least.
    if (pos + size <= start + extent)
        return;
    // size may turn negative here, and the step below corrects that too. With an area of 0 to
    // 1000, least 400 and a span of 500 at 3000, size becomes -2000, pos moves back by 2400 to
    // 600, and size ends as 400.
    size = start + extent - pos;
    if (size < least) {
        pos -= least - size;
        size = least;
    }
}

void loadwin(QMainWindow* window, QNSettings* settings, QString group, int minWidth, int minHeight)
{
    if (window == nullptr || settings == nullptr)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    settings->beginGroup(group);
    int monitor = settings->value(QStringLiteral("monitor"), primaryScreenIndex()).toInt();
    if (monitor < 0)
        monitor = 0;
    if (monitor >= screens.size())
        monitor = primaryScreenIndex();
    // Without any screen an assumed area keeps the arithmetic below going.
    const QRect area = monitor < screens.size() ? screens[monitor]->availableGeometry() : QRect(0, 0, 1024, 768);
    const int aw = area.width(), ah = area.height();
    // Size is read before position because the default position depends on it. In an area of 1600
    // by 800 the defaults are 1200 by 600, placed 200 from the left and 100 from the top.
    int w = settings->value(QStringLiteral("winwidth"), aw * 3 / 4).toInt();
    int h = settings->value(QStringLiteral("winheight"), ah * 3 / 4).toInt();
    int x = settings->value(QStringLiteral("winx"), area.left() + (aw - w) / 2).toInt();
    int y = settings->value(QStringLiteral("winy"), area.top() + (ah - h) / 2).toInt();
    const QString state = settings->value(QStringLiteral("winstate"), QStringLiteral("norm")).toString();
    settings->endGroup();

    if (state == QLatin1String("max")) {
        // The window is placed before it is maximized, so that it fills the screen it was saved
        // on.
        window->resize(w, h);
        window->move(x, y);
        window->showMaximized();
        return;
    }
    // Leaving a maximized or minimized state comes first, so that the later resize and move act on
    // a normal window.
    window->showNormal();
    // fitSpan corrects only the far edge, so the near edges are brought inside the area before it
    // runs.
    x = qMax(x, area.left());
    y = qMax(y, area.top());
    // The caller's minimum comes first, then the window's own, then three quarters of the area.
    const int leastWidth = minWidth > 0 ? minWidth : window->minimumWidth() > 0 ? window->minimumWidth() : aw * 3 / 4;
    const int leastHeight =
        minHeight > 0 ? minHeight : window->minimumHeight() > 0 ? window->minimumHeight() : ah * 3 / 4;
    fitSpan(x, w, area.left(), aw, leastWidth);
    fitSpan(y, h, area.top(), ah, leastHeight);
    window->resize(w, h);
    window->move(x, y);
}
