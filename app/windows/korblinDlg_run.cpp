// The main window without a user at hand: messages of an automatic run,
// termination signals, and server queries that let the window repaint while
// they wait.
#include "korblinDlg.h"
#include "korblinDlg_texts.h"

#include "settings/gretcode.h"
#include "korbResults.h"
#include "settings/krsets.h"
#include "support/showmess.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <thread>

namespace {

QString signalName(int sig)
{
  switch (sig) {
  case SIGTERM:
    return QStringLiteral("SIGTERM");
  case SIGINT:
    return QStringLiteral("SIGINT");
  case SIGHUP:
    return QStringLiteral("SIGHUP");
  default:
    return QString::number(sig);
  }
}

} // namespace

int korblinDlg::tellUser(const QString& text, int kind)
{
  if (!krsets.autorun)
    return showmess_g(this, text, kind);
  printStderrLine(text);
  return 0;
}

void korblinDlg::terminateBySignal(int sig)
{
  // The query's own loop is running: the window's state is in the middle of
  // a change, so the signal waits for the query's end.
  if (querying) {
    if (pendingSignal == 0)
      pendingSignal = sig;
    return;
  }
  if (terminating)
    return;
  terminating = true;
  const QString line = ended_by_signal + QLatin1Char(' ') + signalName(sig);
  if (runningJob != nullptr) {
    // The job ends as "Break / Stop" ends it: what arrived is written. Its
    // window then closes by itself and startJob closes this one.
    gretcode = 1;
    if (krsets.autorun)
      printStderrLine(line);
    runningJob->stopAndClose();
    return;
  }
  if (krsets.autorun) {
    gretcode = 1;
    printStderrLine(line);
  }
  // Any box or dialog that is open goes as well; the settings are saved
  // when the main window is destroyed.
  QTimer::singleShot(0, qApp, &QApplication::closeAllWindows);
}

int korblinDlg::waitForQuery(const std::function<int()>& query)
{
  // The protocol clients block for their exchange; on a thread of their
  // own the window still repaints (a list that was open over it goes
  // away), while clicks and keys wait until the answer is in.
  querying = true;
  int result = 0;
  QEventLoop loop;
  std::thread worker([&] {
    result = query();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  querying = false;
  if (pendingSignal != 0) {
    const int sig = pendingSignal;
    pendingSignal = 0;
    QTimer::singleShot(0, this, [this, sig] { terminateBySignal(sig); });
  }
  return result;
}
