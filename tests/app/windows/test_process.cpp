// The program as a process: a copy of the binary in a folder of its own,
// started from another working folder on a private X server, closed by the
// user through the window manager's close request.
#include "xvfb_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would clash with the headers
// above. It is loaded at run time, so the test links nothing of X.
#include <X11/Xlib.h>

namespace {

// Entry points of libX11, looked up by name. Nothing may be called through them until load() has
// returned true.
struct XApi {
  void* lib = nullptr;
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Atom (*internAtom)(Display*, const char*, int) = nullptr;
  int (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
  int (*fetchName)(Display*, Window, char**) = nullptr;
  int (*sendEvent)(Display*, Window, int, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*xfree)(void*) = nullptr;

  bool load()
  {
    lib = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib)
      return false;
    // Casting to the member's own type keeps each lookup in step with its declaration above.
    openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(lib, "XOpenDisplay"));
    closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(lib, "XCloseDisplay"));
    internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(lib, "XInternAtom"));
    queryTree = reinterpret_cast<decltype(queryTree)>(dlsym(lib, "XQueryTree"));
    fetchName = reinterpret_cast<decltype(fetchName)>(dlsym(lib, "XFetchName"));
    sendEvent = reinterpret_cast<decltype(sendEvent)>(dlsym(lib, "XSendEvent"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(lib, "XFlush"));
    xfree = reinterpret_cast<decltype(xfree)>(dlsym(lib, "XFree"));
    // One missing symbol fails the whole load, so the functions below call the pointers without
    // checking them.
    return openDisplay && closeDisplay && internAtom && queryTree && fetchName && sendEvent && flush && xfree;
  }
};

// The top-level window whose name begins with prefix; 0 when none.
Window findWindow(XApi& x, Display* d, const QByteArray& prefix)
{
  // DefaultRootWindow is a macro that reads the Display structure, so it needs no entry in XApi.
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned int n = 0;
  if (!x.queryTree(d, root, &root, &parent, &children, &n))
    return 0;
  // Only direct children of the root are searched. That finds top-level windows as long as no
  // window manager has put them into frames of its own.
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (x.fetchName(d, children[i], &name) && name) {
      if (QByteArray(name).startsWith(prefix))
        found = children[i];
      // Xlib allocates both the name and the list of children, and the caller has to release them
      // with XFree.
      x.xfree(name);
    }
  }
  if (children)
    x.xfree(children);
  return found;
}

// What a window manager sends when the user clicks the close box.
void requestClose(XApi& x, Display* d, Window w)
{
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = x.internAtom(d, "WM_PROTOCOLS", 0);
  // With format 32 the data is read as an array of long, even where long has 64 bits.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(x.internAtom(d, "WM_DELETE_WINDOW", 0));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it has selected.
  x.sendEvent(d, w, 0, NoEventMask, &ev);
  // Xlib buffers requests. Without the flush the event could stay in this process while the test
  // waits for the program to end.
  x.flush(d);
}

QString programPath()
{
  // Goes three folders up from the test binary: from B/x/y/z it leads to B/app/korblin_Qt.
  return QDir(QCoreApplication::applicationDirPath() + "/../../../app").absoluteFilePath("korblin_Qt");
}

} // namespace

TEST(Process, UserCloseExitsZeroAndSavesBesideTheBinary)
{
  const QString program = programPath();
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  XApi x;
  ASSERT_TRUE(x.load()) << "libX11 is needed to close the window";

  // Two separate folders let the test tell where the settings are saved. They are declared before
  // the processes, so on an early return the processes are ended first and the folders removed
  // afterwards.
  QTemporaryDir bindir, workdir;
  ASSERT_TRUE(bindir.isValid() && workdir.isValid());
  const QString copy = bindir.path() + "/korblin_Qt";
  ASSERT_TRUE(QFile::copy(program, copy));
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);

  QProcess xserver;
  const QString dname = startXvfb(xserver, "1280x1024");
  ASSERT_FALSE(dname.isEmpty()) << "Xvfb is needed for this test";
  Display* d = nullptr;
  QElapsedTimer t;
  t.start();
  // The server may not accept connections at once, so opening is retried every 50 ms for up to 10
  // s.
  while (!(d = x.openDisplay(dname.toLatin1().constData())) && t.elapsed() < 10000)
    QThread::msleep(50);
  ASSERT_NE(d, nullptr) << "no X server on " << dname.toStdString();

  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", dname);
  // A platform inherited from the environment, such as offscreen, would keep the window off the X
  // server, where findWindow looks for it.
  env.insert("QT_QPA_PLATFORM", "xcb");
  // Leak reports of the platform libraries would change the exit code.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  app.setProcessEnvironment(env);
  app.setWorkingDirectory(workdir.path());
  app.start(copy, QStringList());
  ASSERT_TRUE(app.waitForStarted(10000));

  Window w = 0;
  t.restart();
  while (!(w = findWindow(x, d, "korblin_Qt v")) && t.elapsed() < 30000 && app.state() == QProcess::Running)
    QThread::msleep(100);
  ASSERT_NE(w, 0u) << "no main window: " << app.readAllStandardError().toStdString();
  requestClose(x, d, w);
  // The result is only noted here and asserted after the cleanup, so a program that does not close
  // still leaves no process or server running.
  const bool ended = app.waitForFinished(30000);
  if (!ended)
    app.kill();
  // The connection is closed while the server still runs, because Xlib by default ends the whole
  // process when it finds its connection lost.
  x.closeDisplay(d);
  xserver.terminate();
  xserver.waitForFinished(5000);

  ASSERT_TRUE(ended);
  // The exit code means something only after a normal exit, not after a crash.
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
  // The folder held nothing but the copied binary, so this file can only come from the run.
  EXPECT_TRUE(QFile::exists(bindir.path() + "/dremol.ini"));
  EXPECT_FALSE(QFile::exists(workdir.path() + "/dremol.ini"));
  QFile ini(bindir.path() + "/dremol.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray text = ini.readAll();
  EXPECT_TRUE(text.contains("serverind=1")) << text.toStdString();
  EXPECT_TRUE(text.contains("[window]")) << text.toStdString();
}
