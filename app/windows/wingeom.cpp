#include "wingeom.h"

#include "settings/krsets.h"
#include "support/qnsettings.h"
#include "support/qtlanguage.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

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
// top edges stay on the screen even when the minimum exceeds the area.
void fitSpan(int &pos, int &size, int areaStart, int areaSize, int minSize, int windowMin)
{
    if (pos + size <= areaStart + areaSize)
        return;
    size = areaStart + areaSize - pos;
    int minimum = minSize > 0 ? minSize : windowMin > 0 ? windowMin : areaSize * 3 / 4;
    if (size < minimum) {
        pos -= minimum - size;
        size = minimum;
        if (pos < areaStart)
            pos = areaStart;
    }
}

}  // namespace

WinFit fitWindow(const QVector<QRect> &screens, int primary, int x, int y, int width, int height, int screen,
                 bool maximized, int minWidth, int minHeight, int windowMinWidth, int windowMinHeight)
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
    if (x < area.left())
        x = area.left();
    if (y < area.top())
        y = area.top();
    if (!maximized) {
        fitSpan(x, width, area.left(), W, minWidth, windowMinWidth);
        fitSpan(y, height, area.top(), H, minHeight, windowMinHeight);
    }
    return WinFit{x, y, width, height, screen};
}

void resizeWin(QMainWindow *w, int &x, int &y, int &width, int &height, int &screen, bool maximized, int minWidth,
               int minHeight)
{
    // The window's own state-change handler ignores what happens here.
    w->setProperty("nomaxevent", 1);
    if (!maximized)
        w->showNormal();
    // The frame must fit the screen, while the place is the window's own
    // area (as saveWin stores it): the frame, as far as it is known yet, is
    // fitted around the area and taken off the result again. A size not
    // given (the default three quarters of the screen) is the area's own.
    const QRect frame = w->frameGeometry(), own = w->geometry();
    const int ml = maximized ? 0 : own.left() - frame.left(), mt = maximized ? 0 : own.top() - frame.top();
    const int mw = maximized ? 0 : frame.width() - own.width(), mh = maximized ? 0 : frame.height() - own.height();
    auto plus = [](int size, int margin) { return size <= 0 ? size : size + margin; };
    WinFit fit = fitWindow(availableAreas(), primaryIndex(), x - ml, y - mt, plus(width, mw), plus(height, mh), screen,
                           maximized, plus(minWidth, mw), plus(minHeight, mh), plus(w->minimumWidth(), mw),
                           plus(w->minimumHeight(), mh));
    fit.x += ml;
    fit.y += mt;
    if (width >= 0)
        fit.width -= mw;
    if (height >= 0)
        fit.height -= mh;
    if (maximized) {
        w->resize(fit.width, fit.height);
        w->move(fit.x, fit.y);
        w->showMaximized();
    } else {
        // A position that counts the frame would be taken for the area's
        // before a window manager has put its frame around the window.
        w->setGeometry(fit.x, fit.y, fit.width, fit.height);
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
    const int none = -1000000;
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
