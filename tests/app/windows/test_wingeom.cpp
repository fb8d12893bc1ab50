/*
 * Checks how a window's place and size are chosen, stored and restored, and how the folder helpers
 * answer. fitWindow is tried first as plain arithmetic on made-up screens, with and without a
 * frame. loadWin and saveWin are then run on real QMainWindow objects, with an ini file in a
 * temporary folder carrying the values from one to the other. The win* keys hold the window's
 * present place, the m* keys its normal one, and the two differ when the window is maximised. The
 * getUtilDir test changes the global krsets and has to put it back.
 */
#include "settings/krsets.h"
#include "support/qnsettings.h"
#include "windows/wingeom.h"
#include "../../common/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

TEST(WinGeom, FitsGeometryIntoTheScreenArea)
{
    // The area starts at y 22, as below a menu bar, so a result that forgets the area's origin
    // fails: centred, y is 22 + (800 - 600) / 2 = 122.
    const QVector<QRect> one{QRect(0, 22, 1000, 800)};
    const QVector<QRect> two{QRect(0, 0, 1000, 800), QRect(1000, 0, 1600, 1200)};
    struct Case {
        const char *what;
        const QVector<QRect> *screens;
        // A coordinate or size of -1000000 means no stored value; a size of -1 also gives three
        // quarters of the screen. A screen of -1, or one beyond the list, falls back to the
        // primary one.
        int x, y, w, h, screen;
        bool maximized;
        // These minimums limit how far a window is cut, but do not enlarge one: three quarters of
        // 1000 stays 750 although 915 is asked for. At x 300, a width of 800 would be cut to 700;
        // with a minimum of 750 it stops there and x moves left to 1000 - 750 = 250.
        int minW, minH;
        WinFit want;
    } cases[] = {
        {"no values: centred, three quarters", &one, -1000000, -1000000, -1000000, -1000000, -1, false, 915, 405,
         {125, 122, 750, 600, 0}},
        {"screen beyond the list", &one, 10, 30, 100, 100, 5, false, 0, 0, {10, 30, 100, 100, 0}},
        {"fits: nothing cut", &one, 100, 30, 800, 100, 0, false, 0, 0, {100, 30, 800, 100, 0}},
        {"cut by 100 at the right", &one, 300, 30, 800, 100, 0, false, 600, 0, {300, 30, 700, 100, 0}},
        {"cut below the minimum: moves left", &one, 300, 30, 800, 100, 0, false, 750, 0, {250, 30, 750, 100, 0}},
        {"minimum wider than the screen: left edge stays on", &one, 300, 30, 800, 100, 0, false, 1200, 0,
         {0, 30, 1200, 100, 0}},
        {"bottom cut uses the height minimum", &one, 0, 700, 100, 300, 0, false, 0, 405, {0, 417, 100, 405, 0}},
        {"maximised is not cut", &one, 500, 500, 900, 900, 0, true, 0, 0, {500, 500, 900, 900, 0}},
        {"second screen", &two, 1100, 10, 1000, 500, 1, false, 0, 0, {1100, 10, 1000, 500, 1}},
        {"primary screen when none given", &two, 0, 0, -1, -1, -1, false, 0, 0, {1000, 0, 1200, 900, 1}},
    };
    for (const Case &c : cases) {
        // With two screens the second is the primary, so the last case shows that the fallback
        // follows the index passed here and not the list's first entry. Its x of 0 lies left of
        // that screen and is moved to 1000.
        WinFit got = fitWindow(*c.screens, c.screens == &two ? 1 : 0, c.x, c.y, c.w, c.h, c.screen, c.maximized,
                               c.minW, c.minH, 0, 0);
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.screen, c.want.screen) << c.what;
    }
}

// The frame counts in centring and in cutting, though the results exclude it. Centred: 960 + 2
// wide leaves 318, half is 159, and the left border of 1 gives x 160. Cut: 400 + 960 + 1 is 81
// past 1280, so the width becomes 879.
TEST(WinGeom, FitsTheFrameAndTheWindowsOwnMinimum)
{
    // A window manager's frame: a pixel at the sides, a title bar of 20 and
    // a bottom edge of 4. Places and sizes are the window's own area.
    const QMargins frame(1, 20, 1, 4);
    const QVector<QRect> one{QRect(0, 0, 1280, 800)};
    struct Case {
        const char *what;
        int x, y, w, h;
        // Unlike minW, ownMinW also raises a size that was too small: a stored width of 900
        // becomes 1000, and so does the 960 of a first start.
        int minW, ownMinW;
        WinFit want;
    } cases[] = {
        {"first start: the frame centred", -1000000, -1000000, -1, -1, 915, 0, {160, 108, 960, 600, 0}},
        {"first start, the window's minimum wider than three quarters", -1000000, -1000000, -1, -1, 915, 1000,
         {140, 108, 1000, 600, 0}},
        {"a stored place that fits stays", 150, 120, 960, 600, 915, 900, {150, 120, 960, 600, 0}},
        {"cut at the right, frame included", 400, 120, 960, 600, 600, 0, {400, 120, 879, 600, 0}},
        // The window cannot be narrower than its layout needs (1050), more
        // than the minimum asked for: it moves left instead, and its frame
        // ends at the screen's edge.
        {"own minimum above the one asked for", 250, 120, 1050, 600, 915, 1050, {229, 120, 1050, 600, 0}},
        {"stored narrower than the window can be", 100, 120, 900, 600, 915, 1000, {100, 120, 1000, 600, 0}},
        {"a frame off the top moves down", 100, 5, 900, 600, 0, 0, {100, 20, 900, 600, 0}},
    };
    for (const Case &c : cases) {
        WinFit got = fitWindow(one, 0, c.x, c.y, c.w, c.h, 0, false, c.minW, 0, c.ownMinW, 0, frame);
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.screen, c.want.screen) << c.what;
    }
}

TEST(WinGeom, SaveAndLoadRoundTripThroughTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/win.ini";
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QMainWindow w;
        int mx, my, mw, mh, screen;
        QNSettings empty(file, false, nullptr);
        // Nothing has been written yet, so this is a first start. The normal geometry comes back
        // as the "no value" mark, while the screen is already resolved to an index and the window
        // already has its size.
        loadWin(&w, &empty, "window", mx, my, mw, mh, screen, 0, 0);
        EXPECT_EQ(mx, -1000000);
        EXPECT_EQ(mh, -1000000);
        EXPECT_EQ(screen, 0);
        EXPECT_EQ(w.width(), area.width() * 3 / 4);
        EXPECT_EQ(w.height(), area.height() * 3 / 4);
        EXPECT_FALSE(w.isMaximized());

        w.resize(400, 300);
        w.move(area.left() + 20, area.top() + 10);
        QNSettings out(file, false, nullptr);
        // 1, 2, 3, 4 stand for the normal geometry a caller remembers. The window is not
        // maximised, so its real geometry must win: mwidth is 400 below, not 3.
        saveWin(&w, &out, "window", 1, 2, 3, 4);
        EXPECT_EQ(out.value("window/winstate", "").toString(), QString("norm"));
        // A normal window writes the same values under both sets of keys.
        EXPECT_EQ(out.value("window/winwidth", 0).toInt(), 400);
        EXPECT_EQ(out.value("window/mwidth", 0).toInt(), 400);
        // The defaults differ, 0 and 1, so that two absent keys do not compare equal.
        EXPECT_EQ(out.value("window/mx", 0).toInt(), out.value("window/winx", 1).toInt());
    }
    {
        // A new window and a new settings object share nothing with the block above except the
        // file.
        QMainWindow w;
        int mx, my, mw, mh, screen;
        QNSettings in(file, true, nullptr);
        loadWin(&w, &in, "window", mx, my, mw, mh, screen, 0, 0);
        EXPECT_EQ(mw, 400);
        EXPECT_EQ(mh, 300);
        EXPECT_EQ(w.width(), 400);
        EXPECT_EQ(w.height(), 300);
        EXPECT_EQ(w.property("nomaxevent").toInt(), 0);
    }
}

// The place and state are set before the window is shown, so that it is
// mapped where it belongs: a window mapped first at its default place may
// be left there by a busy window manager. Shown later, it keeps them.
TEST(WinGeom, ALoadedPlaceIsGivenBeforeTheWindowIsShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char *state : {"norm", "max"}) {
        SCOPED_TRACE(state);
        const QString file = dir.path() + "/" + state + ".ini";
        {
            QNSettings out(file, false, nullptr);
            // No m* keys are written: the win* keys alone must be enough to place the window.
            out.setValue("window/winstate", state);
            out.setValue("window/winx", area.left() + 30);
            out.setValue("window/winy", area.top() + 20);
            out.setValue("window/winwidth", 500);
            out.setValue("window/winheight", 350);
        }
        QMainWindow w;
        int mx, my, mw, mh, screen;
        QNSettings in(file, true, nullptr);
        loadWin(&w, &in, "window", mx, my, mw, mh, screen, 0, 0);
        EXPECT_FALSE(w.isVisible());
        // Compared as std::string, because == on two char pointers would compare addresses.
        const bool max = std::string(state) == "max";
        EXPECT_EQ(w.isMaximized(), max);
        // A maximised window takes its size from the screen, so the stored 500x350 is checked for
        // the normal state only.
        if (!max) {
            EXPECT_EQ(w.geometry(), QRect(area.left() + 30, area.top() + 20, 500, 350));
        }
        w.show();
        // Delivers the events that showing has queued, so that the second round of checks sees a
        // late move or change of state.
        QApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.isMaximized(), max);
        if (!max) {
            EXPECT_EQ(w.geometry(), QRect(area.left() + 30, area.top() + 20, 500, 350));
        }
    }
}

TEST(WinGeom, UtilDirFollowsItsSetting)
{
    // krsets outlives this test, so the three fields are restored at the end. The loop uses
    // EXPECT, as a failing ASSERT would return before that.
    const int savedType = krsets.utildirtype;
    const QString savedDir = krsets.utildir, savedApp = krsets.appdir;
    krsets.appdir = "/opt/app/";
    krsets.utildir = "/opt/viewer/";
    struct Case {
        int type;
        const char *utildir;
        // Type 1 gives the application's folder and type 2 the chosen one. An empty choice, or
        // type 0, gives the current folder.
        QString want;
    } cases[] = {
        {1, "/opt/viewer/", "/opt/app/"},
        {2, "/opt/viewer/", "/opt/viewer/"},
        {2, "", QDir::toNativeSeparators("./")},
        {0, "/opt/viewer/", QDir::toNativeSeparators("./")},
    };
    for (const Case &c : cases) {
        krsets.utildirtype = c.type;
        krsets.utildir = c.utildir;
        EXPECT_EQ(getUtilDir(), c.want) << "type " << c.type;
    }
    krsets.utildirtype = savedType;
    krsets.utildir = savedDir;
    krsets.appdir = savedApp;
}

TEST(WinGeom, FolderDialogAddsTheTrailingSeparatorOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        bool trailing;
        QString want;
    } cases[] = {
        {true, QDir::toNativeSeparators(dir.path()) + QDir::separator()},
        {false, QDir::toNativeSeparators(dir.path())},
    };
    for (const Case &c : cases) {
        // getDirOpen blocks in the dialog's own event loop, so the timer is set beforehand and
        // fires inside that loop. The captured references stay valid because the call returns only
        // after the dialog has closed.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(dir.path());
            ASSERT_TRUE(typeIntoFileDialog(dialog, dir.path()));
            // Called by name through the meta-object, since QFileDialog makes accept() protected.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QString folder = "/unchanged";
        EXPECT_TRUE(getDirOpen(nullptr, "choose", folder, c.trailing));
        EXPECT_EQ(folder, c.want);
    }
    // The second half cancels the dialog: the call must return false and leave the caller's folder
    // as it was.
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QString folder = "/unchanged";
    EXPECT_FALSE(getDirOpen(nullptr, "choose", folder, true));
    EXPECT_EQ(folder, QString("/unchanged"));
}

TEST(WinGeom, MaximisedWindowSavesItsScreenAreaAndPassesTheNormalGeometryOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow w;
    w.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    QNSettings out(dir.path() + "/win.ini", false, nullptr);
    // 11 to 14 are the normal geometry, which a maximised window cannot supply itself. They must
    // reach the m* keys unchanged, while the win* keys take the screen's available area.
    saveWin(&w, &out, "window", 11, 12, 13, 14);
    EXPECT_EQ(out.value("window/winstate", "").toString(), QString("max"));
    // The monitor is stored as an index into QGuiApplication::screens(), so the expected value is
    // looked up there.
    const int primary = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    EXPECT_EQ(out.value("window/monitor", -1).toInt(), primary);
    EXPECT_EQ(out.value("window/winx", -1).toInt(), area.left());
    EXPECT_EQ(out.value("window/winy", -1).toInt(), area.top());
    EXPECT_EQ(out.value("window/winwidth", -1).toInt(), area.width());
    EXPECT_EQ(out.value("window/winheight", -1).toInt(), area.height());
    EXPECT_EQ(out.value("window/mx", -1).toInt(), 11);
    EXPECT_EQ(out.value("window/mheight", -1).toInt(), 14);
}
