/*
 * Hides and shows pages of a tab widget while keeping their original order. The constructor
 * records each page's name, caption and visibility in pages, whose indexes stay fixed; the tab
 * widget's own indexes cover only shown tabs and shift. findtab and currentIndex give the first
 * kind, findvistab the second, and hidetab and showtab update the visible flags along with the
 * widget.
 */
#include "support/tabpages.h"

#include <QTabWidget>

ttabpages::ttabpages(QTabWidget* tabs) : tabs(tabs)
{
    if (tabs == nullptr)
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        const QWidget* page = tabs->widget(i);
        pages.push_back({page != nullptr ? page->objectName() : QString(), tabs->tabText(i), true});
    }
}

ttabpages::~ttabpages() = default;

// Compares names exactly, while findtab and findvistab ignore case.
QWidget* ttabpages::gettab(const QString& name)
{
    if (tabs == nullptr)
        return nullptr;
    // Removed pages keep the tab widget as their parent, so they are found
    // among its descendants.
    const QList<QWidget*> all = tabs->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->objectName() == name)
            return w;
    return nullptr;
}

int ttabpages::findtab(const QString& name)
{
    for (int i = (int) pages.size() - 1; i >= 0; --i)
        if (pages[(size_t) i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ttabpages::findvistab(const QString& name)
{
    if (tabs == nullptr)
        return -1;
    for (int i = tabs->count() - 1; i >= 0; --i) {
        const QWidget* page = tabs->widget(i);
        if (page != nullptr && page->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ttabpages::setcurvistab(const QString& name)
{
    const int i = findvistab(name);
    if (i >= 0)
        tabs->setCurrentIndex(i);
}

void ttabpages::setcurtab(int index)
{
    if (pages.empty() || tabs == nullptr)
        return;
    // index counts recorded pages, hidden ones included; with 3 pages, 7 is taken as 2.
    index = qBound(0, index, (int) pages.size() - 1);
    QWidget* page = gettab(pages[(size_t) index].name);
    // A hidden page is no tab: the current one stays.
    if (page != nullptr && tabs->indexOf(page) >= 0)
        tabs->setCurrentWidget(page);
}

void ttabpages::setcurtab(const QString& name)
{
    setcurvistab(name);
}

int ttabpages::currentIndex()
{
    if (tabs == nullptr)
        return -1;
    const QWidget* page = tabs->currentWidget();
    if (page == nullptr)
        return -1;
    // With the first of three pages hidden, the third has tab index 1 but the result is 2.
    return findtab(page->objectName());
}

void ttabpages::showtab(const QString& name)
{
    const int i = findtab(name);
    if (i < 0 || pages[(size_t) i].visible)
        return;
    QWidget* page = gettab(name);
    if (page == nullptr)
        return;
    int next = -1;
    // The nearest later page still shown marks the place. With A, B, C, D recorded and B, C
    // hidden, showing B finds D at tab 1 and inserts there, giving A, B, D.
    for (size_t j = (size_t) i + 1; j < pages.size() && next < 0; ++j)
        if (pages[j].visible)
            next = (int) j;
    if (next < 0) {
        tabs->addTab(page, pages[(size_t) i].caption);
    } else {
        const int at = findvistab(pages[(size_t) next].name);
        if (at < 0)
            return;
        tabs->insertTab(at, page, pages[(size_t) i].caption);
    }
    // Set only after the tab is in place, so the early returns leave the page recorded as hidden.
    pages[(size_t) i].visible = true;
}

void ttabpages::hidetab(const QString& name)
{
    const int i = findtab(name);
    if (i < 0 || !pages[(size_t) i].visible)
        return;
    if (gettab(name) == nullptr)
        return;
    for (int t = tabs->count() - 1; t >= 0; --t) {
        const QWidget* page = tabs->widget(t);
        if (page != nullptr && page->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            // removeTab does not delete the page, so showtab can put it back later.
            tabs->removeTab(t);
            pages[(size_t) i].visible = false;
            return;
        }
    }
}

void ttabpages::setvisible(const QString& name, bool visible)
{
    if (visible)
        showtab(name);
    else
        hidetab(name);
}
