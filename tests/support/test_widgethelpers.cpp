// Form helpers on real widgets, headless: table cells, the sort mark's
// pixels, combo-box and model lookups, marked fields, the file dialog and
// the window's place in a settings file.
#include "support/widgethelpers.h"
#include "../common/file_dialog.h"
#include "../common/qt_print.h"

#include "support/qnsettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <ostream>

namespace {

// Lists the entries in index order, so a single comparison covers both their texts and their
// order.
QStringList Entries(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

}  // namespace

TEST(WidgetHelpers, CellsAndHeadersAreCreatedOnce)
{
    QTableWidget table(2, 3);
    // The first call creates the item and the table owns it from then on. Later calls only change
    // its text, so pointers to it stay valid, which the comparisons of addresses check.
    QTableWidgetItem* item = safesetcell(&table, 1, 2, QStringLiteral("x"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(table.item(1, 2), item);
    EXPECT_EQ(safesetcell(&table, 1, 2, QStringLiteral("y")), item) << "the second call reuses the item";
    EXPECT_EQ(item->text(), QStringLiteral("y"));
    // Row 2 is the first one past the end and column -1 lies before the start. Both give null and
    // the table does not grow, so callers have to test the result before using it.
    EXPECT_EQ(safesetcell(&table, 2, 0, QStringLiteral("z")), nullptr) << "no item outside the table";
    EXPECT_EQ(safesetcell(&table, 0, -1, QStringLiteral("z")), nullptr);

    QTableWidgetItem* head = safesethh(&table, 0, QStringLiteral("A"));
    EXPECT_EQ(safesethh(&table, 0, QStringLiteral("B")), head);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QStringLiteral("B"));
    // The header helpers keep the same rule: with three columns and two rows, column 3 and row 2
    // are the first indexes refused.
    EXPECT_EQ(safesethh(&table, 3, QStringLiteral("C")), nullptr);
    QTableWidgetItem* side = safesetvh(&table, 1, QStringLiteral("r"));
    EXPECT_EQ(safesetvh(&table, 1, QStringLiteral("s")), side);
    EXPECT_EQ(safesetvh(&table, 2, QStringLiteral("t")), nullptr);

    clearsgtab(&table);
    // Clearing leaves one row of empty items, not zero rows. ASSERT is used because the loop below
    // reads that row.
    ASSERT_EQ(table.rowCount(), 1);
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(table.item(0, c), nullptr) << c;
        EXPECT_TRUE(table.item(0, c)->text().isEmpty()) << c;
    }

    QTableWidget grid(3, 2);
    // The header has to be hidden before the fill, which then skips it. The grid is never shown,
    // so isVisible() would be false for both headers; only the explicit hide() tells them apart.
    grid.verticalHeader()->hide();
    filltw(&grid);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c)
            EXPECT_NE(grid.item(r, c), nullptr) << r << "," << c;
        EXPECT_EQ(grid.verticalHeaderItem(r), nullptr) << "hidden header left alone";
    }
    EXPECT_NE(grid.horizontalHeaderItem(1), nullptr);

    // The widest text, header included, sets the width; empty texts give 8.
    QTableWidget wide(2, 2);
    // The least section size is lowered to 1 so that a larger minimum from the style cannot stand
    // in for the measured sizes, above all the 8 of the empty column.
    wide.horizontalHeader()->setMinimumSectionSize(1);
    wide.verticalHeader()->setMinimumSectionSize(1);
    safesetcell(&wide, 0, 0, QStringLiteral("a"));
    safesetcell(&wide, 1, 0, QStringLiteral("a much longer cell text"));
    safesethh(&wide, 0, QStringLiteral("h"));
    // Column 1 has an empty cell and no header item. Qt would paint the column's number in that
    // header, but the expected width of 8 shows that this default text is not measured.
    safesetcell(&wide, 0, 1, QString());
    setsgallvisible(&wide);
    // The expected sizes come from the table's own font, so they hold with whatever font the
    // machine provides: text width plus 8 for a column, font height plus 2 for a row.
    const QFontMetrics fm(wide.font());
    EXPECT_EQ(wide.columnWidth(0), fm.horizontalAdvance(QStringLiteral("a much longer cell text")) + 8);
    EXPECT_EQ(wide.columnWidth(1), 8);
    EXPECT_EQ(wide.verticalHeader()->defaultSectionSize(), fm.height() + 2);
}

TEST(WidgetHelpers, SortMarkPixels)
{
    QTableWidget table(2, 2);
    table.verticalHeader()->setMinimumSectionSize(1);
    // These sizes put the tested cell at x 50 to 110 and y 30 to 60. The mark keeps 4 pixels from
    // the edges: its right side is 110 - 4 = 106, its top 30 + 4 = 34 and its side 30 - 8 = 22.
    table.setColumnWidth(0, 50);
    table.setColumnWidth(1, 60);
    table.setRowHeight(0, 30);
    table.setRowHeight(1, 30);
    // Column 1, row 1: R = 106, T = 34, side 22, L = 84, B = 56, M = 95.
    for (bool down : {false, true}) {
        QImage image(200, 100, QImage::Format_RGB32);
        // Blue is not among the colours of the mark, so a pixel that is still blue was not
        // painted.
        image.fill(Qt::blue);
        QPainter painter(&image);
        drawsortmark(&table, &painter, 1, 1, down);
        // Pen and brush are read before end(), which closes the painter and its state. The mark
        // leaves its dark grey pen and red brush set, so a caller that goes on painting has to
        // choose its own.
        const QPen pen = painter.pen();
        const QBrush brush = painter.brush();
        painter.end();
        // The inside point lies on the middle line x = 95, towards the wide end of the triangle.
        // The outside point lies within the 22-pixel square but beside the tip: near the top left
        // corner when the mark points up, near the bottom left when it points down.
        const int inside = down ? 40 : 50, outsideX = 86, outsideY = down ? 54 : 36;
        EXPECT_EQ(QColor(image.pixel(95, inside)), QColor(Qt::red)) << down;
        EXPECT_EQ(QColor(image.pixel(outsideX, outsideY)), QColor(Qt::blue)) << down;
        // The flat edge: white under the point, dark grey over it.
        EXPECT_EQ(QColor(image.pixel(95, down ? 34 : 56)), QColor(down ? Qt::darkGray : Qt::white)) << down;
        EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::blue)) << "nothing outside the cell";
        EXPECT_EQ(pen.color(), QColor(Qt::darkGray));
        EXPECT_EQ(brush.color(), QColor(Qt::red));
    }

    // Nothing for a cell outside the table or too small.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QImage shares its pixels until one copy is written to, so this copy keeps the plain blue
    // picture for the comparison at the end.
    QImage before = image;
    QPainter painter(&image);
    drawsortmark(&table, &painter, 2, 0, false);
    // A row height of 2 less the margins of 8 would give a side of -6, so nothing can be drawn.
    table.setRowHeight(0, 2);
    drawsortmark(&table, &painter, 0, 0, false);
    painter.end();
    EXPECT_EQ(image, before);
}

TEST(WidgetHelpers, ComboChoices)
{
    QComboBox combo;
    combo.addItems({QStringLiteral("Apple"), QStringLiteral("apple")});
    EXPECT_EQ(setcombo(&combo, QStringLiteral("APPLE")), 1) << "the last match, case ignored";
    EXPECT_EQ(combo.currentIndex(), 1);
    // A text that matches no entry clears the selection instead of leaving the old one in place.
    EXPECT_EQ(setcombo(&combo, QString()), -1);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(setcombo(&combo, QStringLiteral("pear")), -1);

    QComboBox fruit;
    fruit.addItems({QStringLiteral("a"), QStringLiteral("c")});
    // The third argument lets a missing text be added and the fourth puts it in sorted place. "b"
    // goes between "a" and "c" at index 1 and becomes the current entry.
    EXPECT_EQ(setcombo(&fruit, QStringLiteral("b"), true, true), 1);
    EXPECT_EQ(fruit.currentIndex(), 1);
    // With both flags off nothing is added, and case counts here, unlike in the short form above:
    // "B" does not find "b", and the selection is cleared.
    EXPECT_EQ(setcombo(&fruit, QStringLiteral("B"), false, false), -1) << "exact match only";
    EXPECT_EQ(fruit.currentIndex(), -1);
    EXPECT_EQ(setcombo(&fruit, QStringLiteral("b"), false, false), 1);
    // Sorted, "0" would come first; without the fourth flag it goes to the end, index 3.
    EXPECT_EQ(setcombo(&fruit, QStringLiteral("0"), true, false), 3) << "appended unsorted";
    EXPECT_EQ(Entries(fruit), QStringList({"a", "b", "c", "0"}));

    // The place is found ignoring case, and want is both the returned index and where the new text
    // has to be. An empty box takes the entry at 0, and a text greater than the others goes to the
    // end.
    struct Case {
        QStringList entries;
        const char* text;
        int want;
    } cases[] = {
        {{"a", "c"}, "b", 1},
        {{"a", "B", "c"}, "b", 2},  // after the equal entry
        {{}, "x", 0},
        {{"b"}, "a", 0},
        {{"a", "b"}, "z", 2},
    };
    for (const Case& c : cases) {
        QComboBox box;
        box.addItems(c.entries);
        EXPECT_EQ(addsorted(&box, QString::fromLatin1(c.text)), c.want) << c.entries.join(',').toStdString();
        EXPECT_EQ(box.itemText(c.want), QString::fromLatin1(c.text));
    }

    QComboBox coded;
    coded.addItem(QStringLiteral("One"), QStringLiteral("k1"));
    coded.addItem(QStringLiteral("Two"), QStringLiteral("K2"));
    // The role decides which data is compared: UserRole holds the second argument of addItem,
    // DisplayRole the shown text. The flag turns case on, and the last argument comes back on a
    // miss.
    EXPECT_EQ(findstsstr(&coded, QStringLiteral("k2"), Qt::UserRole, false, -7), 1);
    EXPECT_EQ(findstsstr(&coded, QStringLiteral("k2"), Qt::UserRole, true, -7), -7);
    EXPECT_EQ(findstsstr(&coded, QStringLiteral("Two"), Qt::DisplayRole, true, -7), 1);
}

TEST(WidgetHelpers, ModelLookups)
{
    QStandardItemModel model;
    // The ids are out of order, and the third is a text that cannot be read as a number. The 3
    // behind it tests whether the number search gets past such a row.
    const QVariant ids[] = {5, 2, QStringLiteral("x"), 3};
    for (const QVariant& id : ids) {
        auto* item = new QStandardItem(QStringLiteral("row ") + id.toString());
        item->setData(id, Qt::UserRole);
        item->setData(QStringLiteral("Code") + id.toString(), Qt::UserRole + 1);
        model.appendRow(item);
    }
    EXPECT_EQ(findstiobject(&model, 2, -1), 1);
    // The search goes down from row 0 and ends at "x" in row 2, so it does not reach the 3 in row
    // 3. The rows above the wanted one have to hold numbers; otherwise the caller's default comes
    // back.
    EXPECT_EQ(findstiobject(&model, 3, -1), -1) << "stops at the row without a number";
    EXPECT_EQ(findstiobject(&model, 9, -2), -2);

    EXPECT_EQ(findstsstr(&model, QStringLiteral("codex"), Qt::UserRole + 1, false, -1), 2);
    EXPECT_EQ(findstsstr(&model, QStringLiteral("codex"), Qt::UserRole + 1, true, -1), -1);
    // This variant returns a model index instead of a row, and a miss gives back the index passed
    // in, here an invalid one.
    const QModelIndex found = findstsstrm(&model, QStringLiteral("row 3"), Qt::DisplayRole, true, QModelIndex());
    EXPECT_EQ(found, model.index(3, 0));
    EXPECT_FALSE(findstsstrm(&model, QStringLiteral("row 9"), Qt::DisplayRole, true, QModelIndex()).isValid());
}

TEST(WidgetHelpers, MarkedFieldsGiveRecordValues)
{
    // The tag property decides whether a field takes part. With 0 or a text that is no number, the
    // call returns false and leaves the value alone. The result true only says the field is
    // marked: "abc" gives true as well, though the value stays 77. An empty text gives a null of
    // type Int even where integer is false.
    struct Case {
        QVariant tag;
        const char* text;
        bool integer;
        bool taken;
        QVariant want;  // for edittonum, starting from the value 77
    } cases[] = {
        {1, "42", true, true, 42},
        {1, "2.5", false, true, 2.5},
        {1, "abc", true, true, 77},  // no number: left as it was
        {1, "", false, true, QVariant(QVariant::Int)},
        {0, "42", true, false, 77},
        {QStringLiteral("x"), "42", true, false, 77},
    };
    for (const Case& c : cases) {
        QLineEdit edit(QString::fromLatin1(c.text));
        edit.setProperty("tag", c.tag);
        QVariant v = 77;
        EXPECT_EQ(edittonum(&edit, v, c.integer), c.taken) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
        // Null state and type are checked apart from equality, which need not tell a null integer
        // from 0.
        EXPECT_EQ(v.isNull(), c.want.isNull()) << c.text;
        EXPECT_EQ(v.type(), c.want.type()) << c.text;
    }

    QLineEdit text;
    text.setProperty("tag", 3);
    QVariant v;
    ASSERT_TRUE(edittos(&text, v));
    // An empty marked field gives a null that still carries the String type, not an invalid
    // variant.
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.type(), QVariant::String);
    text.setText(QStringLiteral("abc"));
    ASSERT_TRUE(edittos(&text, v));
    EXPECT_EQ(v, QVariant(QStringLiteral("abc")));
    // Setting an invalid variant removes a dynamic property, so the field is no longer marked.
    text.setProperty("tag", QVariant());
    EXPECT_FALSE(edittos(&text, v));

    // Midnight on this date counts as no date at all. 50 ms after it still gives a null, while 100
    // ms after it is kept as a real value, so the limit lies between the two.
    const QDate zero(1899, 12, 30);
    QDateTimeEdit when;
    when.setProperty("tag", 1);
    when.setDateTime(QDateTime(zero, QTime(0, 0, 0, 50)));
    ASSERT_TRUE(dttodt(&when, v));
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.type(), QVariant::DateTime);
    when.setDateTime(QDateTime(zero, QTime(0, 0, 0, 100)));
    ASSERT_TRUE(dttodt(&when, v));
    EXPECT_EQ(v.toDateTime(), QDateTime(zero, QTime(0, 0, 0, 100)));

    QDateEdit day;
    QTimeEdit time;
    day.setDate(zero);
    time.setTime(QTime(0, 0));
    v = 1;
    EXPECT_FALSE(dttodt(&day, &time, v)) << "neither marked";
    // Marking one of the two editors is enough for the pair to be taken. Date and time are then
    // joined before the test for empty: the zero date at 0:00 gives null, but at 12:00 it is a
    // value.
    time.setProperty("tag", 1);
    ASSERT_TRUE(dttodt(&day, &time, v));
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.type(), QVariant::DateTime);
    time.setTime(QTime(12, 0));
    ASSERT_TRUE(dttodt(&day, &time, v));
    EXPECT_EQ(v.toDateTime(), QDateTime(zero, QTime(12, 0), Qt::LocalTime));
}

TEST(WidgetHelpers, FileDialogAndOpening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString filters = QStringLiteral("Text (*.txt);;All (*)");
    for (bool accept : {true, false}) {
        QString seenFilter, seenFolder;
        // runod blocks in the dialog's own event loop, so the timer has to be armed before the
        // call and fires once that loop runs. The lambda captures by reference, which works
        // because runod returns before these locals end.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seenFilter = dialog->selectedNameFilter();
            seenFolder = dialog->directory().absolutePath();
            if (accept) {
                ASSERT_TRUE(typeIntoFileDialog(dialog, path));
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object; reject() is public.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        // The preset text shows that a cancelled dialog leaves the caller's path as it was.
        QString chosen = QStringLiteral("before");
        // An index past the filters takes the last one.
        EXPECT_EQ(runod(QStringLiteral("Open"), filters, path, 5, chosen), accept);
        EXPECT_EQ(seenFilter, QStringLiteral("All (*)"));
        EXPECT_EQ(seenFolder, QDir(dir.path()).absolutePath());
        EXPECT_EQ(chosen, accept ? path : QStringLiteral("before"));
    }

    // Only an existing file goes to the desktop.
    EXPECT_FALSE(shellopenfile(dir.filePath(QStringLiteral("missing.txt"))));
    // A path that exists but is a folder is refused too, and so is an empty path.
    EXPECT_FALSE(shellopenfile(dir.path()));
    EXPECT_FALSE(shellopenfile(QString()));
}

TEST(WidgetHelpers, WindowPlaceInTheSettingsFile)
{
    // The offscreen screen: 800 by 600 at (0, 0).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected rectangles below are worked out from this screen size, so the test stops here
    // if the platform gives another.
    ASSERT_EQ(area, QRect(0, 0, 800, 600));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("win.ini"));

    {
        QMainWindow window;
        window.move(100, 50);
        window.resize(500, 400);
        QNSettings settings(file);
        savewin(&window, &settings, QStringLiteral("main"));
        // savewin only fills the settings object; save() writes the file, which has to be done
        // before it is read below.
        ASSERT_TRUE(settings.save());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    // The raw text is searched because the order of keys shows only there. A missing key gives -1,
    // and growing positions prove the order.
    const int order[] = {text.indexOf("winstate=norm"), text.indexOf("winwidth=500"), text.indexOf("winheight=400"),
                         text.indexOf("winx=100"),      text.indexOf("winy=50"),      text.indexOf("monitor=0")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(order[i], 0) << i << " in " << text.toStdString();
        if (i > 0) {
            EXPECT_GT(order[i], order[i - 1]) << "keys in their order";
        }
    }

    // Without a stored place the window takes three quarters of the screen, 600 by 450, centred at
    // (800 - 600) / 2 = 100 and (600 - 450) / 2 = 75. A screen number that does not exist ends in
    // the same place. Negative positions are moved to 0 with the size kept.
    struct Case {
        const char* name;
        QMap<QString, QVariant> keys;
        // Zero means three quarters of the screen's width, 600. The least width counts only when
        // the screen's edge cuts the window: a stored 300 that fits stays 300. At x = 700 only 100
        // remain, so the width becomes 600 and x moves to 800 - 600 = 200; with a least width of
        // 400, x becomes 400.
        int minWidth;
        QRect want;
    } cases[] = {
        {"empty group: centred at 3/4", {}, 0, QRect(100, 75, 600, 450)},
        {"stored and fitting", {{"winx", 10}, {"winy", 20}, {"winwidth", 300}, {"winheight", 200}}, 0,
         QRect(10, 20, 300, 200)},
        {"wider than the screen at its left edge", {{"winx", 0}, {"winy", 0}, {"winwidth", 2000}, {"winheight", 300}},
         0, QRect(0, 0, 800, 300)},
        {"cut below the least width moves left", {{"winx", 700}, {"winy", 0}, {"winwidth", 300}, {"winheight", 300}},
         0, QRect(200, 0, 600, 300)},
        {"the caller's least width", {{"winx", 700}, {"winy", 0}, {"winwidth", 300}, {"winheight", 300}}, 400,
         QRect(400, 0, 400, 300)},
        {"left of the screen", {{"winx", -50}, {"winy", -9}, {"winwidth", 300}, {"winheight", 300}}, 0,
         QRect(0, 0, 300, 300)},
        {"screen beyond those present", {{"monitor", 4}}, 0, QRect(100, 75, 600, 450)},
        {"negative screen", {{"monitor", -2}}, 0, QRect(100, 75, 600, 450)},
    };
    for (const Case& c : cases) {
        // Each case has its own file name, so no keys carry over from one case to the next.
        const QString ini = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".ini");
        {
            // The writing object ends with this block, and a second one reads the file, so the
            // values pass through the disk as they would between two runs.
            QNSettings settings(ini);
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it)
                settings.setValue(QStringLiteral("win/") + it.key(), it.value());
            settings.save();
        }
        QMainWindow window;
        QNSettings settings(ini);
        loadwin(&window, &settings, QStringLiteral("win"), c.minWidth, 0);
        // loadwin also shows the window; the test does not call show() itself.
        EXPECT_TRUE(window.isVisible()) << c.name;
        EXPECT_FALSE(window.isMaximized()) << c.name;
        EXPECT_EQ(QRect(window.pos(), window.size()), c.want) << c.name;
    }

    // A maximised window is stored as its screen's area and comes back so.
    {
        QMainWindow window;
        window.showMaximized();
        // This adds a second group to the file that already holds "main"; the group name keeps the
        // two windows apart.
        QNSettings settings(file);
        savewin(&window, &settings, QStringLiteral("max"));
        settings.save();
        EXPECT_EQ(settings.value(QStringLiteral("max/winstate")).toString(), QStringLiteral("max"));
        EXPECT_EQ(settings.value(QStringLiteral("max/winwidth")).toInt(), 800);
    }
    QMainWindow window;
    // A new settings object reads the saved file. The stored state "max" brings the window back
    // maximised, not merely as large as the screen.
    QNSettings settings(file);
    loadwin(&window, &settings, QStringLiteral("max"), 0, 0);
    EXPECT_TRUE(window.isMaximized());
}
