// The tab-page manager on a real tab widget: pages hidden and shown again
// in their place, and the two index spaces.
#include "support/tabpages.h"

#include <gtest/gtest.h>

#include <QTabWidget>

namespace {

class TabPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"one", "two", "three"}) {
            auto* page = new QWidget;
            page->setObjectName(QString::fromLatin1(name));
            tabs.addTab(page, QStringLiteral("Page ") + QString::fromLatin1(name));
        }
        manager = new ttabpages(&tabs);
    }
    void TearDown() override { delete manager; }

    QString Shown()
    {
        QStringList out;
        for (int i = 0; i < tabs.count(); ++i)
            out << tabs.widget(i)->objectName() + QLatin1Char(':') + tabs.tabText(i);
        return out.join(QLatin1Char(' '));
    }

    QTabWidget tabs;
    ttabpages* manager = nullptr;
};

}  // namespace

TEST_F(TabPages, HiddenPagesComeBackInTheirPlace)
{
    ASSERT_EQ(manager->pages.size(), 3u);
    EXPECT_EQ(manager->pages[1].caption, QStringLiteral("Page two"));

    manager->hidetab(QStringLiteral("two"));
    EXPECT_EQ(Shown(), QStringLiteral("one:Page one three:Page three"));
    EXPECT_FALSE(manager->pages[1].visible);
    EXPECT_NE(manager->gettab(QStringLiteral("two")), nullptr) << "a hidden page is still found";
    EXPECT_EQ(manager->gettab(QStringLiteral("TWO")), nullptr) << "gettab minds case";

    // Index spaces: three is list entry 2 but tab 1.
    manager->setcurvistab(QStringLiteral("three"));
    EXPECT_EQ(manager->currentIndex(), 2);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(manager->findtab(QStringLiteral("TWO")), 1);
    EXPECT_EQ(manager->findvistab(QStringLiteral("THREE")), 1);
    EXPECT_EQ(manager->findvistab(QStringLiteral("two")), -1);

    // Making a hidden page current changes nothing; a shown one is found by
    // its list index, clamped.
    manager->setcurtab(1);
    EXPECT_EQ(tabs.currentWidget()->objectName(), QStringLiteral("three"));
    manager->setcurtab(-5);
    EXPECT_EQ(tabs.currentWidget()->objectName(), QStringLiteral("one"));
    manager->setcurtab(99);
    EXPECT_EQ(tabs.currentWidget()->objectName(), QStringLiteral("three"));
    manager->setcurtab(QStringLiteral("one"));
    EXPECT_EQ(tabs.currentWidget()->objectName(), QStringLiteral("one"));

    manager->showtab(QStringLiteral("two"));
    EXPECT_EQ(Shown(), QStringLiteral("one:Page one two:Page two three:Page three"));
    manager->showtab(QStringLiteral("two"));  // already shown: no second tab
    EXPECT_EQ(tabs.count(), 3);

    // With its successors hidden, a page is appended.
    manager->setvisible(QStringLiteral("three"), false);
    manager->setvisible(QStringLiteral("two"), false);
    EXPECT_EQ(Shown(), QStringLiteral("one:Page one"));
    manager->setvisible(QStringLiteral("two"), true);
    EXPECT_EQ(Shown(), QStringLiteral("one:Page one two:Page two"));
    manager->showtab(QStringLiteral("three"));
    manager->hidetab(QStringLiteral("one"));
    manager->showtab(QStringLiteral("one"));
    EXPECT_EQ(Shown(), QStringLiteral("one:Page one two:Page two three:Page three"));

    // Unknown names change nothing.
    manager->hidetab(QStringLiteral("four"));
    manager->showtab(QStringLiteral("four"));
    EXPECT_EQ(tabs.count(), 3);
}

TEST(TabPagesEmpty, NoPages)
{
    QTabWidget tabs;
    ttabpages manager(&tabs);
    manager.setcurtab(0);
    EXPECT_EQ(manager.currentIndex(), -1);
    EXPECT_EQ(manager.findtab(QStringLiteral("x")), -1);
}
