// The main window's place, size, screen and maximised state in a settings
// group, and the folder dialogs.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QVector>

class QMainWindow;
class QNSettings;
class QWidget;

// The value of a position or size that the settings do not hold: such a
// position is centred in the screen's area, such a size is three quarters
// of it.
constexpr int noWinPos = -1000000;

void resizeWin(QMainWindow *w, int &x, int &y, int &width, int &height, int &screen, bool maximized, int minWidth,
               int minHeight);
void saveWin(QMainWindow *w, QNSettings *settings, const QString &group, int mx, int my, int mwidth, int mheight);
void loadWin(QMainWindow *w, QNSettings *settings, const QString &group, int &mx, int &my, int &mwidth,
             int &mheight, int &screen, int minWidth, int minHeight);
bool getDirOpen(QWidget *parent, const QString &caption, QString &folder, bool trailingSeparator);
QString getUtilDir();

// The arithmetic of resizeWin, apart from any window: fits the window's own
// area (x, y, width, height) with its frame around it into the available
// area of the screen and returns the area and the screen used.
// windowMinWidth/Height are the window's own minimum size (what its layout
// needs), frame the frame's margins as far as they are known.
struct WinFit {
    int x, y, width, height, screen;
};
WinFit fitWindow(const QVector<QRect> &screens, int primary, int x, int y, int width, int height, int screen,
                 bool maximized, int minWidth, int minHeight, int windowMinWidth, int windowMinHeight,
                 const QMargins &frame = QMargins());
