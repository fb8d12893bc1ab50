/*
 * Changes geometry, parent, visibility or look of single widgets and of lists, where null entries
 * are skipped. The two step functions work from front to back, so each widget is placed by the
 * final position of the one before it. findcontrol calls itself for nested widgets and uses
 * childWidgets to tell containers from leaves. The functions keep no changing state between calls.
 */
#include "support/widgetlayout.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

void sizectl(QWidget* parent, QWidget* child, bool toRight, bool toBottom, int margin)
{
    if (parent == nullptr || child == nullptr)
        return;
    // The margin counts only here, never for the height: parent width 400, x 10 and margin 5 give
    // 385.
    const int w = toRight ? parent->width() - child->x() - margin : parent->width();
    const int h = toBottom ? parent->height() - child->y() : parent->height();
    child->resize(w, h);
}

void setwids(QList<QWidget*>& widgets, int width)
{
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->resize(width, w->height());
}

void setlefts(QList<QWidget*>& widgets, int x)
{
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->move(x, w->y());
}

void settopstep(QList<QWidget*>& widgets, int gap)
{
    // The first widget is the anchor and stays. At y 10 with height 20 and gap 5 it puts the
    // second at 35.
    for (int i = 1; i < widgets.size(); ++i) {
        const QWidget* prev = widgets[i - 1];
        // A null entry breaks the chain: the widget after it stays where it is and anchors the
        // rest.
        if (prev != nullptr && widgets[i] != nullptr)
            widgets[i]->move(widgets[i]->x(), prev->y() + prev->height() + gap);
    }
}

void setleftstep(QList<QWidget*>& widgets, int gap)
{
    for (int i = 1; i < widgets.size(); ++i) {
        const QWidget* prev = widgets[i - 1];
        if (prev != nullptr && widgets[i] != nullptr)
            widgets[i]->move(prev->x() + prev->width() + gap, widgets[i]->y());
    }
}

void lbvcenter(QLabel* label, QWidget* widget)
{
    if (label == nullptr || widget == nullptr)
        return;
    // Both y values must be in the same parent's coordinates. A label 20 high beside a widget at y
    // 40, 30 high, goes to 45.
    label->move(label->x(), widget->y() + (widget->height() - label->height()) / 2);
}

void alignwin(QWidget* window, QWidget* reference)
{
    if (window == nullptr)
        return;
    QRect ref;
    // A parent takes precedence even when a reference is given.
    if (QWidget* parent = window->parentWidget())
        ref = QRect(parent->pos(), parent->size());
    else if (reference != nullptr)
        ref = QRect(reference->pos(), reference->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        ref = screen->availableGeometry();
    else
        return;
    // Integer halves truncate towards zero, also for a window larger than
    // what it is centred on.
    window->move(ref.x() + (ref.width() - window->width()) / 2, ref.y() + (ref.height() - window->height()) / 2);
}

void setmparent(QList<QWidget*>& widgets, QWidget* parent)
{
    // setParent hides a widget even if it was visible, so the caller must show it again.
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->setParent(parent);
}

void setviss(QList<QWidget*>& widgets, bool visible)
{
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->setVisible(visible);
}

void setena(QList<QWidget*>& widgets, bool enabled)
{
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->setEnabled(enabled);
}

void setparentfont(QWidget* widget)
{
    if (widget == nullptr || widget->parentWidget() == nullptr)
        return;
    widget->setFont(widget->parentWidget()->font());
    widget->setPalette(widget->parentWidget()->palette());
}

void hidehlp(QWidget* window)
{
    if (window == nullptr)
        return;
    const Qt::WindowFlags flags = window->windowFlags();
    // Setting window flags hides a visible window, hence the test first; after a change the caller
    // has to show it again.
    if (flags & Qt::WindowContextHelpButtonHint)
        window->setWindowFlags(flags & ~Qt::WindowContextHelpButtonHint);
}

QString maxtext(QString text, int width, QFontMetrics* metrics)
{
    if (metrics == nullptr)
        return text;
    // One character goes per turn and the rest is measured again. The test for empty text ends the
    // loop even for a negative width.
    while (!text.isEmpty() && metrics->boundingRect(text).width() > width)
        text.chop(1);
    return text;
}

// The widgets among an object's children: helper objects a widget keeps
// for itself (a line edit's text control, a layout) do not count.
static QList<QWidget*> childWidgets(const QWidget* parent)
{
    QList<QWidget*> out;
    for (QObject* child : parent->children())
        if (child->isWidgetType())
            out.append(static_cast<QWidget*>(child));
    return out;
}

QWidget* findcontrol(QWidget* parent, QString name)
{
    if (parent == nullptr)
        return nullptr;
    for (QWidget* w : childWidgets(parent)) {
        // A widget with child widgets is only searched, never matched itself, so a container's
        // name is not found.
        if (!childWidgets(w).isEmpty()) {
            if (QWidget* found = findcontrol(w, name))
                return found;
        } else if (w->objectName() == name) {
            return w;
        }
    }
    return nullptr;
}

QString getStandardLoc(int kind)
{
    // The position in this table is the kind number callers pass, so new entries belong at the
    // end.
    static const QStandardPaths::StandardLocation kinds[] = {
        QStandardPaths::DesktopLocation,     QStandardPaths::DocumentsLocation, QStandardPaths::FontsLocation,
        QStandardPaths::ApplicationsLocation, QStandardPaths::MusicLocation,    QStandardPaths::MoviesLocation,
        QStandardPaths::PicturesLocation,    QStandardPaths::TempLocation,      QStandardPaths::HomeLocation,
        QStandardPaths::AppDataLocation,     QStandardPaths::CacheLocation,
    };
    if (kind < 0 || kind >= (int) (sizeof kinds / sizeof kinds[0]))
        return QString();
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(kinds[kind]));
}
