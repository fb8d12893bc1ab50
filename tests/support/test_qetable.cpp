#include "support/qetable.h"
#include "support/tablecells.h"

#include <QDateTime>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// A shown table with a QEHeaderView and four columns of 100 pixels.
struct Fixture {
    QETableWidget table;
    QEHeaderView *header;

    explicit Fixture(int rows = 0)
    {
        table.setColumnCount(4);
        table.setRowCount(rows);
        header = new QEHeaderView(Qt::Horizontal, &table);
        table.setHorizontalHeader(header);
        for (int c = 0; c < 4; ++c)
            header->resizeSection(c, 100);
        table.resize(600, 300);
        table.show();
    }

    // Clicks section `column` at `offset` pixels from its left edge.
    void click(int column, int offset, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QPoint at(header->sectionViewportPosition(column) + offset, header->height() / 2);
        QTest::mouseClick(header->viewport(), button, mods, at);
    }

    QString keys() const
    {
        QStringList out;
        for (const tabsorting &k : header->sortcols)
            out << QString("%1%2").arg(k.column).arg(k.ascending ? "+" : "-");
        return out.join(",");
    }

    QString column(int c)
    {
        QStringList out;
        for (int r = 0; r < table.rowCount(); ++r)
            out << getSafeItem(&table, r, c)->text();
        return out.join(",");
    }
};

}  // namespace

TEST(QEHeaderView, ClickRulesBuildAndFlipSortKeys)
{
    struct Step {
        int column;
        int offset;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        const char *keys;
        int sorts;  // applySorting runs: beforeSorting signals expected
    } steps[] = {
        {1, 50, Qt::LeftButton, Qt::NoModifier, "1+", 1},
        {1, 50, Qt::LeftButton, Qt::NoModifier, "1-", 1},               // only key: flips
        {2, 50, Qt::LeftButton, Qt::ControlModifier, "1-,2+", 1},       // ctrl appends
        {3, 50, Qt::LeftButton, Qt::ControlModifier, "1-,2+,3+", 1},
        {2, 50, Qt::LeftButton, Qt::ControlModifier, "1-,2-,3+", 1},    // ctrl flips one key
        {2, 3, Qt::LeftButton, Qt::NoModifier, "1-,2-,3+", 0},          // near the left border
        {2, 97, Qt::LeftButton, Qt::NoModifier, "1-,2-,3+", 0},         // near the right border
        {1, 50, Qt::MiddleButton, Qt::NoModifier, "1-,2-,3+", 0},
        {1, 50, Qt::LeftButton, Qt::NoModifier, "1+", 1},               // one of several: only, ascending
        {0, 50, Qt::LeftButton, Qt::NoModifier, "0+", 1},               // plain click on non-key replaces
        {3, 50, Qt::RightButton, Qt::NoModifier, "0+", 1},              // right click: column 0 ascending
        {2, 50, Qt::RightButton, Qt::NoModifier, "0+", 1},
    };
    Fixture f(3);
    QSignalSpy before(f.header, &QEHeaderView::beforeSorting);
    QSignalSpy after(f.header, &QEHeaderView::afterSorting);
    int expectedSorts = 0;
    for (const Step &s : steps) {
        f.click(s.column, s.offset, s.button, s.mods);
        expectedSorts += s.sorts;
        EXPECT_EQ(f.keys(), QString(s.keys)) << "after clicking column " << s.column << " at " << s.offset;
        EXPECT_EQ(before.count(), expectedSorts) << "after clicking column " << s.column;
        EXPECT_EQ(after.count(), expectedSorts);
    }
}

TEST(QEHeaderView, OnlyAPressAndItsReleaseOnOneSectionSort)
{
    // A release whose press the header never saw (it opened the drop-down
    // list the header belongs to, or fell on the table) and a press dragged
    // to another section are no clicks.
    struct Case {
        const char *what;
        int pressColumn;  // -1: no press on the header
        int releaseColumn;
        Qt::MouseButton button;
        int sorts;
    } cases[] = {
        {"release alone", -1, 1, Qt::LeftButton, 0},
        {"right release alone", -1, 1, Qt::RightButton, 0},
        {"dragged to another section", 1, 2, Qt::LeftButton, 0},
        {"press and release on one section", 2, 2, Qt::LeftButton, 1},
        {"release alone after a click", -1, 2, Qt::LeftButton, 0},
    };
    Fixture f(3);
    QSignalSpy before(f.header, &QEHeaderView::beforeSorting);
    auto at = [&f](int column) { return QPoint(f.header->sectionViewportPosition(column) + 50, f.header->height() / 2); };
    int sorts = 0;
    for (const Case &c : cases) {
        const QString keys = f.keys();
        if (c.pressColumn >= 0)
            QTest::mousePress(f.header->viewport(), c.button, Qt::NoModifier, at(c.pressColumn));
        else
            QTest::mousePress(f.table.viewport(), c.button, Qt::NoModifier, QPoint(50, 10));
        QTest::mouseRelease(f.header->viewport(), c.button, Qt::NoModifier, at(c.releaseColumn));
        sorts += c.sorts;
        EXPECT_EQ(before.count(), sorts) << c.what;
        if (c.sorts == 0) {
            EXPECT_EQ(f.keys(), keys) << c.what;
        }
    }
}

TEST(QEHeaderView, ClicksFollowTheScrolledSections)
{
    Fixture f(1);
    f.table.setColumnCount(12);
    // New columns are fitted to their contents once the event loop runs;
    // these widths are set afterwards.
    QApplication::processEvents();
    for (int c = 0; c < 12; ++c)
        f.header->resizeSection(c, 100);
    f.table.resize(300, 200);
    f.table.horizontalScrollBar()->setValue(f.table.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_GT(f.header->offset(), 0);
    f.click(11, 50);
    EXPECT_EQ(f.keys(), QString("11+"));
}

TEST(QEHeaderView, ColumnTypesFollowIntoSortKeys)
{
    Fixture f;
    QVector<tabsorting> keys{{5, 0, true}, {2, 0, false}};
    f.header->setSortColumns(keys);
    f.header->setColType(5, 1);
    EXPECT_EQ(f.header->getColType(5), 1);
    EXPECT_EQ(f.header->sortcols[0].type, 1);
    f.header->setColType(5, 0);
    EXPECT_EQ(f.header->indexOfColType(5), -1);
    EXPECT_EQ(f.header->sortcols[0].type, 0);
    f.header->setColType(7, 0);  // no entry, type 0: nothing
    EXPECT_TRUE(f.header->coltypes.isEmpty());
    tabsorting k{};
    EXPECT_TRUE(f.header->getSortColumn(1, k));
    EXPECT_EQ(k.column, 2);
    EXPECT_FALSE(f.header->getSortColumn(2, k));
}

TEST(CustomTabSort, ComparesEachColumnTypeAndKeepsTheCurrentCell)
{
    // Rows: text, date-time, integer (10, 9, none), real.
    Fixture f(4);
    QDateTime t0 = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    struct Row {
        const char *text;
        qint64 secs;
        QVariant integer;
        double real;
    } rows[] = {
        {"beta", 100, 10, 1.5},
        {"Alpha", 100, 9, std::nan("")},
        {"gamma", 50, QVariant(), -2.0},
        {"alpha2", 100, 9, 0.0},
    };
    for (int r = 0; r < 4; ++r) {
        setSafeItem(&f.table, r, 0, rows[r].text, rows[r].text, false);
        setSafeItem(&f.table, r, 1, QString::number(rows[r].secs), t0.addSecs(rows[r].secs), false);
        setSafeItem(&f.table, r, 2, rows[r].integer.toString(), rows[r].integer, false);
        setSafeItem(&f.table, r, 3, QString::number(rows[r].real), rows[r].real, false);
    }
    f.table.setCurrentCell(0, 2);  // "beta"

    struct Case {
        QVector<tabsorting> keys;
        const char *order;  // column 0 after sorting
    } cases[] = {
        {{{2, 2, true}, {0, 0, true}}, "gamma,Alpha,alpha2,beta"},  // no value first, then 9, 9, 10
        {{{2, 0, true}}, "gamma,beta,Alpha,alpha2"},                // as text: "" < "10" < "9"
        {{{1, 1, true}, {0, 0, false}}, "gamma,beta,alpha2,Alpha"}, // times, then text descending
        {{{1, 1, false}, {2, 2, false}, {0, 0, true}}, "beta,Alpha,alpha2,gamma"},
    };
    for (auto &c : cases) {
        customTabSort(&f.table, c.keys);
        EXPECT_EQ(f.column(0), QString(c.order));
        ASSERT_GE(f.table.currentRow(), 0);
        EXPECT_EQ(getSafeItem(&f.table, f.table.currentRow(), 0)->text(), QString("beta"));
        EXPECT_EQ(f.table.currentColumn(), 2);
    }
}

TEST(CustomTabSort, SetSortColumnsDoesNotSortButApplySortingDoes)
{
    Fixture f(3);
    for (int r = 0; r < 3; ++r)
        setSafeItem(&f.table, r, 0, QString("c%1").arg(2 - r), 0, false);
    QVector<tabsorting> keys{{0, 0, true}};
    f.header->setSortColumns(keys);
    EXPECT_EQ(f.column(0), QString("c2,c1,c0"));
    f.header->applySorting();
    EXPECT_EQ(f.column(0), QString("c0,c1,c2"));
}

TEST(QETableWidget, RightReleaseReportsTheCell)
{
    Fixture f(3);
    QSignalSpy spy(&f.table, &QETableWidget::mouseRClick);
    QRect cell = f.table.visualItemRect(getSafeItem(&f.table, 1, 2));
    QTest::mouseClick(f.table.viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    QTest::mouseClick(f.table.viewport(), Qt::RightButton, Qt::NoModifier,
                      QPoint(cell.center().x(), f.table.viewport()->height() - 2));
    QTest::mouseClick(f.table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 2);
    EXPECT_EQ(spy[1][0].toInt(), -1);
    EXPECT_EQ(spy[1][1].toInt(), 2);
}

TEST(SortMarks, OneKeyHasNoNumberSeveralAreNumbered)
{
    // Paint into an image and look for the white number box beside the mark.
    QImage img(40, 20, QImage::Format_RGB32);
    auto paint = [&](int number, bool ascending) {
        img.fill(Qt::gray);
        QPainter p(&img);
        QFont font = p.font();
        font.setPointSize(6);
        p.setFont(font);
        QFontMetrics fm(font);
        drawSSign(p, fm, fm.height() - 2, 0, 0, number, ascending);
    };
    auto white = [&](int x, int y) { return img.pixel(x, y) == qRgb(255, 255, 255); };
    // The box's left column, where the text (drawn from one pixel further in)
    // never reaches: 9 pixels right of the mark ascending, 7 descending.
    paint(0, true);
    EXPECT_FALSE(white(9, 3));
    EXPECT_EQ(img.pixel(4, 5), qRgb(255, 0, 0));  // inside the triangle: red
    paint(2, true);
    EXPECT_TRUE(white(9, 3));
    EXPECT_FALSE(white(7, 3));
    paint(2, false);
    EXPECT_TRUE(white(7, 3));
}

TEST(CustomTabSort, NotANumberRanksAfterEveryNumber)
{
    // Enough rows for the sort's inner loops; every fifth value is NaN.
    // Ascending puts the NaN rows last, descending first.
    const int n = 60;
    Fixture f(n);
    for (int r = 0; r < n; ++r) {
        double v = r % 5 == 0 ? std::nan("") : double((r * 37) % 101);
        setSafeItem(&f.table, r, 3, QString::number(v), v, false);
    }
    for (bool ascending : {true, false}) {
        QVector<tabsorting> keys{{3, 3, ascending}};
        customTabSort(&f.table, keys);
        QString shape;  // 'n' for a NaN row, '.' for a number
        double last = ascending ? -1e300 : 1e300;
        for (int r = 0; r < n; ++r) {
            double v = getSafeItem(&f.table, r, 3)->data(Qt::UserRole).toDouble();
            shape += std::isnan(v) ? 'n' : '.';
            if (std::isnan(v))
                continue;
            EXPECT_TRUE(ascending ? v >= last : v <= last) << "row " << r;
            last = v;
        }
        QString nans(n / 5, 'n'), numbers(n - n / 5, '.');
        EXPECT_EQ(shape, ascending ? numbers + nans : nans + numbers);
    }
}

TEST(CustomTabSort, KeysOutsideTheTableCompareEqual)
{
    // Keys restored from a settings file may name a column the table lacks.
    Fixture f(30);
    for (int r = 0; r < 30; ++r)
        setSafeItem(&f.table, r, 1, QString("r%1").arg(29 - r, 2, 10, QChar('0')), 0, false);
    QVector<tabsorting> keys{{9, 0, true}, {-1, 2, false}, {1, 0, true}};
    customTabSort(&f.table, keys);
    QStringList want;
    for (int r = 0; r < 30; ++r)
        want << QString("r%1").arg(r, 2, 10, QChar('0'));
    EXPECT_EQ(f.column(1), want.join(","));
}

namespace {

// Where a section's sort sign and its text were painted: the columns of the
// mark's red fill, of the rank's white box and of the text, which the
// header draws in blue (textInBlue) to tell it from the sign's black.
struct Painted {
    int markLeft = INT_MAX, markRight = -1, markTop = INT_MAX, markBottom = -1, boxRight = -1;
    int textLeft = INT_MAX, textRight = -1;
};

void textInBlue(QEHeaderView *header)
{
    QPalette pal = header->palette();
    pal.setColor(QPalette::ButtonText, Qt::blue);
    header->setPalette(pal);
}

Painted painted(QEHeaderView *header, int section)
{
    QApplication::processEvents();
    const QImage img = header->viewport()->grab().toImage();
    const int left = header->sectionViewportPosition(section), right = left + header->sectionSize(section);
    Painted p;
    for (int x = left; x < right; ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QRgb c = img.pixel(x, y);
            if (c == qRgb(255, 0, 0)) {
                p.markLeft = std::min(p.markLeft, x);
                p.markRight = std::max(p.markRight, x);
                p.markTop = std::min(p.markTop, y);
                p.markBottom = std::max(p.markBottom, y);
            } else if (c == qRgb(255, 255, 255)) {
                p.boxRight = std::max(p.boxRight, x);
            } else if (qBlue(c) - std::max(qRed(c), qGreen(c)) > 80) {
                p.textLeft = std::min(p.textLeft, x);
                p.textRight = std::max(p.textRight, x);
            }
        }
    return p;
}

}  // namespace

TEST(SortMarks, MarkAndTextStandTogetherWhateverTheAlignment)
{
    Fixture f(1);
    textInBlue(f.header);
    f.table.setHorizontalHeaderLabels({"Name", "Name", "Name", ""});
    const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int c = 0; c < 3; ++c)
        f.table.horizontalHeaderItem(c)->setTextAlignment(aligns[c] | Qt::AlignVCenter);
    for (int c = 0; c < 4; ++c)
        f.header->resizeSection(c, 140);
    QApplication::processEvents();
    int gaps[3];
    for (int c = 0; c < 3; ++c) {
        for (bool ascending : {true, false}) {
            QVector<tabsorting> key{{c, 0, ascending}};
            f.header->setSortColumns(key);
            const Painted p = painted(f.header, c);
            ASSERT_GE(p.markRight, 0) << "no mark in " << c;
            ASSERT_GE(p.textRight, 0) << "no text in " << c;
            EXPECT_GT(p.textLeft, p.markRight) << "the mark stands before its text in " << c;
            gaps[c] = p.textLeft - p.markRight;
            EXPECT_GE(gaps[c], 2) << c;
            EXPECT_LE(gaps[c], 10) << c;
            // Mark and text lie on one line.
            const int middle = f.header->height() / 2;
            EXPECT_LE(p.markTop, middle) << c;
            EXPECT_GE(p.markBottom, middle) << c;
            const int left = f.header->sectionViewportPosition(c), right = left + f.header->sectionSize(c);
            if (c == 1) {
                // The group, not the text alone, is centred.
                EXPECT_LE(std::abs((p.markLeft + p.textRight) / 2 - (left + right) / 2), 3);
            }
            if (c == 2) {
                EXPECT_GT(p.markLeft, left + 60);
                EXPECT_GE(p.textRight, right - 10);
            }
        }
    }
    EXPECT_EQ(gaps[0], gaps[1]);
    EXPECT_EQ(gaps[1], gaps[2]);

    // A section without text (the station table's first column): the mark
    // alone, centred, with and without a rank beside it.
    QVector<tabsorting> one{{3, 0, true}};
    f.header->setSortColumns(one);
    Painted p = painted(f.header, 3);
    const int centre = f.header->sectionViewportPosition(3) + f.header->sectionSize(3) / 2;
    ASSERT_GE(p.markRight, 0);
    // The red fill leans a pixel to the left of the 9-pixel triangle's middle.
    EXPECT_LE(std::abs((p.markLeft + p.markRight) / 2 - centre), 2)
        << p.markLeft - f.header->sectionViewportPosition(3) << ".." << p.markRight - f.header->sectionViewportPosition(3);
    EXPECT_EQ(p.textRight, -1);
    QVector<tabsorting> two{{0, 0, true}, {3, 0, true}};
    f.header->setSortColumns(two);
    p = painted(f.header, 3);
    EXPECT_GT(p.markLeft, centre - 15);
    EXPECT_LT(p.markRight, centre + 5);

    // Scrolled: the marks follow the sections on screen.
    f.table.resize(300, 200);
    f.table.horizontalScrollBar()->setValue(f.table.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_GT(f.header->offset(), 0);
    QVector<tabsorting> last{{2, 0, true}};
    f.header->setSortColumns(last);
    p = painted(f.header, 2);
    EXPECT_GT(p.markLeft, f.header->sectionViewportPosition(2) + 60);
}

TEST(SortMarks, KeySectionsKeepTheirTextBesideTheMark)
{
    Fixture f(0);
    textInBlue(f.header);
    f.header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QVector<tabsorting> two{{0, 0, true}, {2, 0, false}};
    f.header->setSortColumns(two);
    const QStringList texts{"Station", "Channel", "Начало данных", "Сеть"};
    // Sections exactly as wide as the texts' size hints.
    f.table.setHorizontalHeaderLabels(texts);
    for (int c = 0; c < 4; ++c)
        f.header->resizeSection(c, f.header->sectionSizeHint(c));
    QTableWidget plain(0, 4);
    plain.setHorizontalHeaderLabels(texts);
    for (int c = 0; c < 4; ++c) {
        const int left = f.header->sectionViewportPosition(c), right = left + f.header->sectionSize(c);
        // A key's size hint keeps the room of its mark.
        const int room = f.header->indexOfSCol(c) >= 0 ? f.header->markRoom() : 0;
        EXPECT_EQ(f.header->sectionSize(c), plain.horizontalHeader()->sectionSizeHint(c) + room) << c;
        const Painted p = painted(f.header, c);
        ASSERT_GE(p.textRight, 0) << "no text drawn in " << c;
        if (f.header->indexOfSCol(c) >= 0) {
            ASSERT_GE(p.markRight, 0) << c;
            ASSERT_GE(p.boxRight, p.markLeft) << "no rank beside the mark of " << c;
            EXPECT_GT(p.textLeft, std::max(p.markRight, p.boxRight)) << "text under the sign of " << c;
        }
        EXPECT_LT(p.textRight, right - 1) << "text cut at the right of " << c;
        EXPECT_GE(p.textLeft, left) << c;
    }
    // A column that becomes a key by a click grows by its mark's room.
    const int before = f.header->sectionSize(1);
    f.click(1, before / 2, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_GE(f.header->indexOfSCol(1), 0);
    QApplication::processEvents();
    EXPECT_EQ(f.header->sectionSize(1), before + f.header->markRoom());
    const Painted p = painted(f.header, 1);
    EXPECT_GT(p.textLeft, std::max(p.markRight, p.boxRight));
    EXPECT_LT(p.textRight, f.header->sectionViewportPosition(1) + f.header->sectionSize(1) - 1);
}

TEST(QEHeaderView, SectionsGrowToNewContentsAndGiveBackWhatTheyDoNotNeedWhenShortOfRoom)
{
    Fixture f(0);
    f.table.resize(1200, 300);
    f.header->resizeSection(1, 400);
    f.table.setRowCount(2);
    const QString wide = "15.12.2026 12:34:56.789 and then some more";
    f.table.setItem(1, 0, new QTableWidgetItem(wide));
    f.table.setItem(0, 1, new QTableWidgetItem("x"));
    EXPECT_EQ(f.header->sectionSize(0), 100) << "grows once the event loop runs";
    QApplication::processEvents();
    EXPECT_EQ(f.header->sectionSize(0), columnFitWidth(&f.table, 0));
    EXPECT_GT(f.header->sectionSize(0), QFontMetrics(f.table.font()).horizontalAdvance(wide));
    // With room to spare a wider column stays as it is.
    EXPECT_EQ(f.header->sectionSize(1), 400);
    // A header text and a changed cell count as well.
    f.table.setHorizontalHeaderLabels({"", "", "", "a header wider than a hundred pixels"});
    f.table.item(0, 1)->setText(wide + wide);
    QApplication::processEvents();
    EXPECT_EQ(f.header->sectionSize(3), f.header->sectionSizeHint(3));
    EXPECT_EQ(f.header->sectionSize(1), columnFitWidth(&f.table, 1));

    // Short of room: every column as wide as it needs, no wider.
    f.table.item(0, 1)->setText("x");
    f.header->resizeSection(2, 300);
    f.table.resize(500, 300);
    QApplication::processEvents();
    ASSERT_GT(f.header->length(), f.table.viewport()->width());
    f.table.setItem(1, 2, new QTableWidgetItem("y"));
    QApplication::processEvents();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(f.header->sectionSize(c), columnFitWidth(&f.table, c)) << c;
}
