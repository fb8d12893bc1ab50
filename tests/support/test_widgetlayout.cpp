// Layout helpers, widget search, text cut to a width and standard folders.
#include "support/widgetlayout.h"
#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>

#include <ostream>

// Geometry is checked through a chain of calls on the same three children, so each expected value
// depends on the position or size left by the call before it.
TEST(WidgetLayout, StepsSizesAndCentring)
{
    QWidget parent;
    parent.resize(400, 300);
    auto* a = new QWidget(&parent);
    auto* b = new QWidget(&parent);
    auto* c = new QWidget(&parent);
    a->setGeometry(7, 10, 30, 20);
    b->setGeometry(9, 50, 40, 15);
    c->setGeometry(11, 0, 50, 25);
    QList<QWidget*> column = {a, b, c};
    // The first widget is the anchor and stays put; each later top is the previous bottom plus the
    // gap: 10+20+5 = 35, then 35+15+5 = 55. The tops set earlier for b and c are ignored.
    settopstep(column, 5);
    EXPECT_EQ(a->geometry(), QRect(7, 10, 30, 20));
    EXPECT_EQ(b->geometry(), QRect(9, 35, 40, 15));
    EXPECT_EQ(c->geometry(), QRect(11, 55, 50, 25));
    // The same chaining sideways: 7+30+2 = 39 and 39+40+2 = 81, with the tops left alone.
    setleftstep(column, 2);
    EXPECT_EQ(b->pos(), QPoint(39, 35));
    EXPECT_EQ(c->pos(), QPoint(81, 55));
    setlefts(column, 3);
    setwids(column, 60);
    EXPECT_EQ(c->geometry(), QRect(3, 55, 60, 25));

    // b now sits at (3, 35), so it grows to 387 by 265. The margin of 10 comes off the width only.
    sizectl(&parent, b, true, true, 10);
    EXPECT_EQ(b->size(), QSize(400 - 3 - 10, 300 - 35));
    // With both flags false the parent's full size is taken, without regard to position or margin.
    sizectl(&parent, b, false, false, 10);
    EXPECT_EQ(b->size(), QSize(400, 300));

    QLabel label(&parent);
    label.setGeometry(5, 0, 20, 10);
    a->setGeometry(0, 100, 10, 31);
    // Only the top moves: 100 + (31-10)/2 = 110, the odd half pixel being dropped.
    lbvcenter(&label, a);
    EXPECT_EQ(label.pos(), QPoint(5, 110));

    // Over the reference, over the parent, in the screen's area; halves of
    // negative differences truncated towards zero.
    QWidget reference;
    reference.setGeometry(100, 100, 201, 101);
    QWidget window;
    window.resize(50, 31);
    alignwin(&window, &reference);
    EXPECT_EQ(window.pos(), QPoint(175, 135));
    // 201-250 and 101-150 are both -49, and -49/2 is -24 in C++; rounding down would give -25 and
    // shift the window by a pixel.
    window.resize(250, 150);
    alignwin(&window, &reference);
    EXPECT_EQ(window.pos(), QPoint(100 - 24, 100 - 24));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    alignwin(&window, nullptr);
    EXPECT_EQ(window.pos(), QPoint(area.x() + (area.width() - 250) / 2, area.y() + (area.height() - 150) / 2));
    // The dialog's parent wins over the window passed in: 100+(201-51)/2 = 175 and 100+(101-21)/2
    // = 140.
    QDialog dialog(&reference);
    dialog.resize(51, 21);
    alignwin(&dialog, &window);
    EXPECT_EQ(dialog.pos(), QPoint(175, 140));

    setena(column, false);
    EXPECT_FALSE(b->isEnabled());
    QWidget other;
    // Reparenting also hands over ownership, so the three children are deleted with the new parent
    // and no longer with the old one.
    setmparent(column, &other);
    EXPECT_EQ(c->parentWidget(), &other);

    QDialog help;
    help.setWindowFlags(help.windowFlags() | Qt::WindowContextHelpButtonHint);
    hidehlp(&help);
    EXPECT_FALSE(help.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST(WidgetLayout, SearchTextAndFolders)
{
    QWidget form;
    auto* box = new QWidget(&form);
    box->setObjectName(QStringLiteral("box"));
    auto* inner = new QLineEdit(box);
    inner->setObjectName(QStringLiteral("Name"));
    auto* plain = new QLabel(&form);
    plain->setObjectName(QStringLiteral("label"));
    EXPECT_EQ(findcontrol(&form, QStringLiteral("Name")), inner) << "a line edit counts as childless";
    EXPECT_EQ(findcontrol(&form, QStringLiteral("name")), nullptr) << "case counts";
    EXPECT_EQ(findcontrol(&form, QStringLiteral("box")), nullptr) << "a widget with children is not compared";
    EXPECT_EQ(findcontrol(&form, QStringLiteral("label")), plain);

    QFont font;
    QFontMetrics fm(font);
    EXPECT_EQ(maxtext(QStringLiteral("fits"), 1000, &fm), QStringLiteral("fits"));
    // Glyph widths depend on the font in use, so the cut text is checked by prefix, width and
    // minimum length, not by an exact string.
    const QString cut = maxtext(QStringLiteral("a long text that does not fit"), fm.boundingRect("a long").width(), &fm);
    EXPECT_TRUE(QStringLiteral("a long text").startsWith(cut)) << cut.toStdString();
    EXPECT_LE(fm.boundingRect(cut).width(), fm.boundingRect("a long").width());
    EXPECT_GE(cut.size(), 5);
    EXPECT_EQ(maxtext(QStringLiteral("wide"), -1, &fm), QString());

    EXPECT_EQ(getStandardLoc(11), QString());
    EXPECT_EQ(getStandardLoc(-1), QString());
    EXPECT_EQ(getStandardLoc(8), QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    EXPECT_EQ(getStandardLoc(7), QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}
