#include "wingeom.h"

#include "settings/krsets.h"
#include "support/qnsettings.h"
#include "support/qtlanguage.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

QVector<QRect> availableAreas()
{
    QVector<QRect> areas;
    for (QScreen *s : QGuiApplication::screens())
        areas.append(s->availableGeometry());
    return areas;
}

int primaryIndex()
{
    return QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
}

// Cuts one dimension at the far edge of the area; when the cut leaves less
// than the minimum, the window keeps the minimum and moves back instead.
// The window is moved no further than the area's near edge, so its left and
// top edges stay on the screen even when the minimum exceeds the area. The
// window's own minimum (what its layout needs) is a floor in any case: a
// window never ends up smaller than that, wherever the size came from.
void fitSpan(int &pos, int &size, int areaStart, int areaSize, int minSize, int windowMin)
{
    size = std::max(size, windowMin);
    if (pos + size <= areaStart + areaSize)
        return;
    size = areaStart + areaSize - pos;
    int minimum = minSize > 0 ? minSize : windowMin > 0 ? windowMin : areaSize * 3 / 4;
    minimum = std::max(minimum, windowMin);
    if (size < minimum) {
        pos -= minimum - size;
        size = minimum;
        if (pos < areaStart)
            pos = areaStart;
    }
}

// Fits a window again once the window manager has framed it. A window is
// placed before it is shown, when its frame is not known yet; the frame
// that then appears around it could reach past the screen's edge, and on a
// first start it would sit off the centre.
class FrameRefit : public QObject {
public:
    FrameRefit(QMainWindow *w, const QRect &placed, bool centreX, bool centreY, int screen, int minWidth,
               int minHeight)
        : QObject(w), window(w), placed(placed), centreX(centreX), centreY(centreY), screen(screen), minWidth(minWidth),
          minHeight(minHeight)
    {
        setObjectName(QStringLiteral("frameRefit"));
        w->installEventFilter(this);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        const QEvent::Type t = e->type();
        // The window manager is done with a new window when it activates
        // it: a place set before that may still be overridden by its own.
        // The frame may be known a little later, without an event of its
        // own: it is looked for as the window is moved or painted.
        if (t == QEvent::WindowActivate && o == window && !active) {
            active = true;
            // Nor does the frame's arrival after the activation: a few
            // looks at it, as long as it is unknown.
            auto *poll = new QTimer(this);
            poll->setInterval(50);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                if (done || ++polls > 40) {
                    poll->deleteLater();
                    return;
                }
                QEvent look(QEvent::UpdateRequest);
                eventFilter(window, &look);
            });
            poll->start();
        }
        const bool look = t == QEvent::WindowActivate || t == QEvent::Move || t == QEvent::Resize ||
                          t == QEvent::Paint || t == QEvent::UpdateRequest;
        if (look && active && o == window && !pending && window->isVisible() &&
            window->frameGeometry() != window->geometry()) {
            // A window manager that puts the window back where it was first
            // asked to be, after the new place, gets the new place again.
            if (tries >= 3) {
                window->removeEventFilter(this);
                deleteLater();
                return false;
            }
            if (!done || (t == QEvent::Move && window->geometry() == placed)) {
                done = true;
                pending = true;
                ++tries;
                // After the event: the window's state is complete then.
                QMetaObject::invokeMethod(this, [this] { refit(window); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void refit(QMainWindow *w)
    {
        pending = false;
        if (w->isMaximized() || w->isMinimized() || w->isFullScreen())
            return;
        // Where the window still is where it was put, a centred place is
        // centred again; a window moved meanwhile is only kept on the screen.
        const bool untouched = w->geometry() == placed;
        int x = untouched && centreX ? noWinPos : w->geometry().x();
        int y = untouched && centreY ? noWinPos : w->geometry().y();
        int width = w->width(), height = w->height(), s = screen;
        resizeWin(w, x, y, width, height, s, false, minWidth, minHeight);
    }

    QMainWindow *window;
    QRect placed;
    bool centreX, centreY;
    int screen, minWidth, minHeight;
    bool active = false;
    bool done = false;
    bool pending = false;
    int tries = 0;
    int polls = 0;
};

}  // namespace

WinFit fitWindow(const QVector<QRect> &screens, int primary, int x, int y, int width, int height, int screen,
                 bool maximized, int minWidth, int minHeight, int windowMinWidth, int windowMinHeight,
                 const QMargins &frame)
{
    if (screen < 0)
        screen = primary;
    if (screen < 0 || screen >= screens.size())
        screen = 0;
    QRect area = screens.isEmpty() ? QRect(0, 0, 1024, 768) : screens[screen];
    int W = area.width(), H = area.height();
    if (width < 0)
        width = W * 3 / 4;
    if (height < 0)
        height = H * 3 / 4;
    if (maximized) {
        x = std::max(x, area.left());
        y = std::max(y, area.top());
        return WinFit{x, y, width, height, screen};
    }
    // The frame is what has to lie on the screen: the arithmetic runs on
    // it, and the window's own area is taken out of it at the end.
    width = std::max(width, windowMinWidth);
    height = std::max(height, windowMinHeight);
    const int fw = frame.left() + frame.right(), fh = frame.top() + frame.bottom();
    auto framed = [](int size, int margins) { return size > 0 ? size + margins : size; };
    width += fw;
    height += fh;
    // No place given (a first start): centred in the area.
    x = x <= noWinPos ? area.left() + (W - width) / 2 : x - frame.left();
    y = y <= noWinPos ? area.top() + (H - height) / 2 : y - frame.top();
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    fitSpan(x, width, area.left(), W, framed(minWidth, fw), framed(windowMinWidth, fw));
    fitSpan(y, height, area.top(), H, framed(minHeight, fh), framed(windowMinHeight, fh));
    return WinFit{x + frame.left(), y + frame.top(), width - fw, height - fh, screen};
}

void resizeWin(QMainWindow *w, int &x, int &y, int &width, int &height, int &screen, bool maximized, int minWidth,
               int minHeight)
{
    // The window's own state-change handler ignores what happens here.
    w->setProperty("nomaxevent", 1);
    // A window not shown yet is only given its state: shown here, it would
    // be mapped at its default size and place, and a window manager that
    // places it after the new geometry was asked for would leave it there.
    const bool shown = w->isVisible();
    if (!maximized && shown)
        w->showNormal();
    else if (!maximized)
        w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // The place is the window's own area (as saveWin stores it), the frame
    // around it as far as it is known yet must fit the screen.
    const QRect frame = w->frameGeometry(), own = w->geometry();
    const bool framed = frame != own;
    const QMargins margins(own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(),
                           frame.bottom() - own.bottom());
    // What the window's layout needs binds as much as the minimum asked for.
    const int ownMinWidth = std::max(w->minimumWidth(), w->minimumSizeHint().width());
    const int ownMinHeight = std::max(w->minimumHeight(), w->minimumSizeHint().height());
    const bool centreX = x <= noWinPos, centreY = y <= noWinPos;
    WinFit fit = fitWindow(availableAreas(), primaryIndex(), x, y, width, height, screen, maximized, minWidth,
                           minHeight, ownMinWidth, ownMinHeight, maximized ? QMargins() : margins);
    if (maximized) {
        w->resize(fit.width, fit.height);
        w->move(fit.x, fit.y);
        if (shown)
            w->showMaximized();
        else
            w->setWindowState((w->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    } else {
        // A position that counts the frame would be taken for the area's
        // before a window manager has put its frame around the window.
        w->setGeometry(fit.x, fit.y, fit.width, fit.height);
        if (!framed && !w->findChild<QObject *>(QStringLiteral("frameRefit"), Qt::FindDirectChildrenOnly))
            new FrameRefit(w, w->geometry(), centreX, centreY, fit.screen, minWidth, minHeight);
    }
    w->setProperty("nomaxevent", 0);
    x = fit.x;
    y = fit.y;
    width = fit.width;
    height = fit.height;
    screen = fit.screen;
}

void saveWin(QMainWindow *w, QNSettings *settings, const QString &group, int mx, int my, int mwidth, int mheight)
{
    // A maximised window's frame starts at its screen's corner; a normal
    // window's place is its own area without the frame (see resizeWin).
    const bool maximized = w->windowState() & Qt::WindowMaximized;
    const QRect place = maximized ? w->frameGeometry() : w->geometry();
    int x = place.x(), y = place.y();
    int width = w->width(), height = w->height();
    QVector<QRect> areas = availableAreas();
    settings->beginGroup(group);
    int screen = -1;
    if (maximized) {
        settings->setValue("winstate", "max");
        for (int i = 0; i < areas.size() && screen < 0; ++i)
            if (qAbs(areas[i].left() - x) < 30 && qAbs(areas[i].top() - y) < 30)
                screen = i;
        if (screen < 0)
            screen = primaryIndex();
        if (screen >= 0 && screen < areas.size()) {
            const QRect &a = areas[screen];
            x = a.left();
            y = a.top();
            width = a.width();
            height = a.height();
        }
    } else {
        settings->setValue("winstate", "norm");
        for (int i = 0; i < areas.size() && screen < 0; ++i)
            if (QGuiApplication::screens()[i]->geometry().contains(QPoint(x, y)))
                screen = i;
        mx = x;
        my = y;
        mwidth = width;
        mheight = height;
    }
    settings->setValue("monitor", screen);
    settings->setValue("winx", x);
    settings->setValue("winy", y);
    settings->setValue("winwidth", width);
    settings->setValue("winheight", height);
    settings->setValue("mx", mx);
    settings->setValue("my", my);
    settings->setValue("mwidth", mwidth);
    settings->setValue("mheight", mheight);
    settings->endGroup();
}

void loadWin(QMainWindow *w, QNSettings *settings, const QString &group, int &mx, int &my, int &mwidth,
             int &mheight, int &screen, int minWidth, int minHeight)
{
    const int none = noWinPos;
    settings->beginGroup(group);
    QString state = settings->value("winstate", "norm").toString();
    screen = settings->value("monitor", -1).toInt();
    int x = settings->value("winx", none).toInt();
    int y = settings->value("winy", none).toInt();
    int width = settings->value("winwidth", none).toInt();
    int height = settings->value("winheight", none).toInt();
    mx = settings->value("mx", x).toInt();
    my = settings->value("my", y).toInt();
    mwidth = settings->value("mwidth", width).toInt();
    mheight = settings->value("mheight", height).toInt();
    settings->endGroup();
    resizeWin(w, x, y, width, height, screen, state == "max", minWidth, minHeight);
}

bool getDirOpen(QWidget *parent, const QString &caption, QString &folder, bool trailingSeparator)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(dialog.options() | QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    localizeFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QStringList chosen = dialog.selectedFiles();
    QString path = chosen.isEmpty() ? QString() : chosen.first();
    if (!path.isEmpty()) {
        path = QDir::toNativeSeparators(path);
        if (trailingSeparator && !path.endsWith(QDir::separator()))
            path += QDir::separator();
    }
    folder = path;
    return true;
}

QString getUtilDir()
{
    if (krsets.utildirtype == 1)
        return krsets.appdir;
    if (krsets.utildirtype == 2 && !krsets.utildir.isEmpty())
        return krsets.utildir;
    return QDir::toNativeSeparators("./");
}
