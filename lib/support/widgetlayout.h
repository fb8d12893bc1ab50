// Small layout operations on widgets and lists of widgets, widget search by
// name, text cut to a width, and the desktop's standard folders.
// Positions are in the parent's coordinates (a window's frame position).
#ifndef SUPPORT_WIDGETLAYOUT_H
#define SUPPORT_WIDGETLAYOUT_H

#include <QList>
#include <QString>

class QFontMetrics;
class QLabel;
class QWidget;

// child as wide as parent (toRight: up to parent's width less margin from
// child's x) and as high as parent (toBottom: from child's y down).
void sizectl(QWidget* parent, QWidget* child, bool toRight, bool toBottom, int margin);
void setwids(QList<QWidget*>& widgets, int width);
void setlefts(QList<QWidget*>& widgets, int x);
// Each widget after the first goes just below (right of) the one before,
// gap pixels apart.
void settopstep(QList<QWidget*>& widgets, int gap);
void setleftstep(QList<QWidget*>& widgets, int gap);
// label centred vertically on widget.
void lbvcenter(QLabel* label, QWidget* widget);
// window centred over its parent, else over reference, else in the primary
// screen's available area.
void alignwin(QWidget* window, QWidget* reference);
void setmparent(QList<QWidget*>& widgets, QWidget* parent);
void setviss(QList<QWidget*>& widgets, bool visible);
void setena(QList<QWidget*>& widgets, bool enabled);
// Font and palette of the parent widget; nothing for a widget without one.
void setparentfont(QWidget* widget);
// Drops the context-help button from a window's title bar.
void hidehlp(QWidget* window);
// text cut at the end until it fits width; the empty text when nothing does.
QString maxtext(QString text, int width, QFontMetrics* metrics);
// Depth-first search of the childless descendants of parent by object name.
QWidget* findcontrol(QWidget* parent, QString name);
// 0 desktop, 1 documents, 2 fonts, 3 applications, 4 music, 5 movies,
// 6 pictures, 7 temporary files, 8 home, 9 application data, 10 cache, with
// native separators; the empty text for any other kind.
QString getStandardLoc(int kind);

#endif
