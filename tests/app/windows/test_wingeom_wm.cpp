// The main window's place across restarts under a real window manager: a
// private Xvfb display with openbox, the program's windows on it through
// the xcb platform. A window manager puts a frame around the window, so
// frame and client positions differ there, unlike offscreen.
#include "mainwin_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <unistd.h>

using mwtest::MainWinTest;

namespace {

// Waits, bounded, until the window manager has framed the window and left
// its geometry alone for a few rounds of the event loop.
bool settled(QWidget& w)
{
  if (!QTest::qWaitFor([&w] { return w.isVisible() && w.frameGeometry() != w.geometry(); }, 10000))
    return false;
  QRect last = w.geometry();
  int same = 0;
  QElapsedTimer t;
  t.start();
  while (same < 5 && t.elapsed() < 5000) {
    QTest::qWait(20);
    same = w.geometry() == last ? same + 1 : 0;
    last = w.geometry();
  }
  return same >= 5;
}

} // namespace

TEST_F(MainWinTest, PositionSurvivesRestartsUnderAWindowManager)
{
  writeIni("[-config-]\nlang=0\n"
           "[window]\nwinstate=norm\nmonitor=0\nwinx=150\nwiny=120\nwinwidth=960\nwinheight=600\n"
           "mx=150\nmy=120\nmwidth=960\nmheight=600\n");
  QRect left;
  for (int start = 0; start < 3; ++start) {
    auto w = make();
    w->show();
    ASSERT_TRUE(settled(*w)) << "start " << start << ": no frame from the window manager";
    if (start == 0) {
      // The stored place is the window's own area, inside the frame.
      EXPECT_EQ(w->geometry(), QRect(150, 120, 960, 600));
    } else {
      EXPECT_EQ(w->geometry(), left) << "start " << start;
    }
    // Moved by the user: the next start comes back there.
    w->move(w->x() + 33, w->y() + 17);
    ASSERT_TRUE(settled(*w));
    left = w->geometry();
    w.reset();
  }
  const QByteArray ini = readFile("dremol.ini");
  EXPECT_TRUE(ini.contains(QByteArray("winx=") + QByteArray::number(left.x()) + "\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QByteArray("winy=") + QByteArray::number(left.y()) + "\n")) << ini.toStdString();
}

extern "C" const char* __asan_default_options()
{
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libxcb\nleak:libX11\nleak:QXcb\nleak:libqxcb\nleak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libfontconfig\nleak:libdbus\n";
}

// A display of its own with openbox on it, then the application over it.
int main(int argc, char** argv)
{
  int display = 300 + getpid() % 500;
  while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) || QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
    ++display;
  const QString name = QString(":%1").arg(display);
  QProcess xserver, wm;
  xserver.start("Xvfb", {name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
  if (!xserver.waitForStarted(5000)) {
    fprintf(stderr, "Xvfb is needed for this test\n");
    return 1;
  }
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && t.elapsed() < 10000)
    QThread::msleep(20);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", name);
  wm.setProcessEnvironment(env);
  wm.start("openbox", {"--sm-disable"});
  if (!wm.waitForStarted(5000)) {
    fprintf(stderr, "openbox is needed for this test\n");
    xserver.terminate();
    xserver.waitForFinished(5000);
    return 1;
  }
  qputenv("DISPLAY", name.toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  int result = 1;
  {
    mwtest::g_argv[0] = argv[0];
    QApplication app(mwtest::g_argc, mwtest::g_argv);
    QCoreApplication::setApplicationName("korblin_Qt");
    QCoreApplication::setApplicationVersion("1.5.0.26");
    QCoreApplication::setOrganizationName("VORNA");
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  wm.terminate();
  wm.waitForFinished(5000);
  xserver.terminate();
  xserver.waitForFinished(5000);
  return result;
}
