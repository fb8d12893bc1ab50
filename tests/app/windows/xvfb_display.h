// A private X display for the tests that need a real window system. Xvfb
// chooses a free display number itself and writes it to its standard output
// once it accepts connections, so tests started side by side never race
// for one number.
//
// The server runs with -noreset: by default an X server resets when its last
// client leaves, and closes every connection still being set up while it
// does. A short-lived client (a test's own query of the server) leaving just
// as the window manager connects would cut the window manager off, which
// then ends at once, and the test's windows are placed by nobody.
#ifndef TESTS_APP_WINDOWS_XVFB_DISPLAY_H
#define TESTS_APP_WINDOWS_XVFB_DISPLAY_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts xserver as Xvfb with one screen of size "WxH"; returns the
// display's name (":N"), or an empty text when Xvfb is missing or has named
// no display within 30 s.
inline QString startXvfb(QProcess& xserver, const QString& size)
{
  xserver.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", size + "x24", "-nolisten", "tcp"});
  if (!xserver.waitForStarted(5000))
    return QString();
  QByteArray out;
  QElapsedTimer t;
  t.start();
  while (!out.contains('\n') && t.elapsed() < 30000 && xserver.state() == QProcess::Running) {
    xserver.waitForReadyRead(100);
    out += xserver.readAllStandardOutput();
  }
  bool ok = false;
  const int n = out.trimmed().toInt(&ok);
  return ok && out.contains('\n') ? QStringLiteral(":%1").arg(n) : QString();
}

#endif
