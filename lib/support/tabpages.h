// Hides and shows the pages of a tab widget by name while keeping their
// order. Two index spaces: the list index (position among every page the
// tab widget had when the manager was built) and the tab index (position
// among the tabs shown now); they agree only while no page is hidden.
#ifndef SUPPORT_TABPAGES_H
#define SUPPORT_TABPAGES_H

#include <QString>

#include <vector>

class QTabWidget;
class QWidget;

struct ttabpage {
    QString name;    // the page widget's object name
    QString caption; // the tab's text
    bool visible;
};

class ttabpages
{
public:
    explicit ttabpages(QTabWidget* tabs);
    ~ttabpages();

    // First widget below the tab widget with that object name (case
    // counts); hidden pages are found too.
    QWidget* gettab(const QString& name);
    // List index of the last entry of that name (case ignored), or -1.
    int findtab(const QString& name);
    // Tab index of the shown page of that name (case ignored), or -1.
    int findvistab(const QString& name);
    void setcurvistab(const QString& name);
    // The page of list entry index (clamped) becomes current, if shown.
    void setcurtab(int index);
    // The named page becomes current, if shown, whatever is hidden in
    // front of it.
    void setcurtab(const QString& name);
    // List index of the current page, or -1.
    int currentIndex();
    void showtab(const QString& name);
    void hidetab(const QString& name);
    void setvisible(const QString& name, bool visible);

    std::vector<ttabpage> pages;
    QTabWidget* tabs; // not owned
};

#endif
