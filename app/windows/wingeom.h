// The main window's place, size, screen and maximised state in a settings
// group, and the folder dialogs.
#pragma once

#include <QRect>
#include <QString>
#include <QVector>

class QMainWindow;
class QNSettings;
class QWidget;

void resizeWin(QMainWindow *w, int &x, int &y, int &width, int &height, int &screen, bool maximized, int minWidth,
               int minHeight);
void saveWin(QMainWindow *w, QNSettings *settings, const QString &group, int mx, int my, int mwidth, int mheight);
void loadWin(QMainWindow *w, QNSettings *settings, const QString &group, int &mx, int &my, int &mwidth,
             int &mheight, int &screen, int minWidth, int minHeight);
bool getDirOpen(QWidget *parent, const QString &caption, QString &folder, bool trailingSeparator);
QString getUtilDir();

// The arithmetic of resizeWin's normal state, apart from any window: fits
// (x, y, width, height) into the available area of the screen and returns
// the screen used. windowMinWidth/Height are the window's own minimum size.
struct WinFit {
    int x, y, width, height, screen;
};
WinFit fitWindow(const QVector<QRect> &screens, int primary, int x, int y, int width, int height, int screen,
                 bool maximized, int minWidth, int minHeight, int windowMinWidth, int windowMinHeight);
