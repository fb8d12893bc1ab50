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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QStatusBar>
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
  // a change, so the signal ends the query and waits for its end.
  if (querying) {
    if (pendingSignal == 0)
      pendingSignal = sig;
    endQuery();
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

void korblinDlg::endQuery()
{
  if (querying)
    queryStop.request();
}

bool korblinDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (!querying)
    return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      endQuery();
    return true;
  case QEvent::Close:
    if (watched != this)
      return QMainWindow::eventFilter(watched, event);
    // The window closes once the query has ended.
    closeAfterQuery = true;
    endQuery();
    event->ignore();
    return true;
  case QEvent::KeyRelease:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::Shortcut:
  case QEvent::ShortcutOverride:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
    // The window's state is in the middle of a change: other input waits.
    return true;
  default:
    return QMainWindow::eventFilter(watched, event);
  }
}

int korblinDlg::waitForQuery(const tnrts_server& server, const std::function<int()>& query)
{
  // The protocol clients block for their exchange; on a thread of their
  // own the window still repaints (a list that was open over it goes
  // away) and Esc can end the query; other clicks and keys wait until the
  // answer is in (they are dropped, not kept for later).
  CNRTSINFO before;
  before.CopyWithSpans(nrtsinfo);
  queryStop.reset();
  nrtsinfo.stop = &queryStop;
  queryEnded = false;
  closeAfterQuery = false;
  querying = true;
  // A silent server holds a query for tens of seconds: the seconds passed
  // tell the user that it still waits, and how long.
  const QString address = serverAddress(server);
  QElapsedTimer waited;
  waited.start();
  qint64 shownSeconds = 0;
  statusBar()->showMessage(querying_esc.arg(address, QString::number(shownSeconds)));
  QTimer clock;
  connect(&clock, &QTimer::timeout, this, [&] {
    const qint64 seconds = waited.elapsed() / 1000;
    if (seconds == shownSeconds)
      return;
    shownSeconds = seconds;
    statusBar()->showMessage(querying_esc.arg(address, QString::number(seconds)));
  });
  clock.start(200);
  qApp->installEventFilter(this);
  int result = 0;
  QEventLoop loop;
  std::thread worker([&] {
    result = query();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  clock.stop();
  qApp->removeEventFilter(this);
  statusBar()->clearMessage();
  nrtsinfo.stop = nullptr;
  querying = false;
  if (queryStop.requested()) {
    queryEnded = true;
    result = kQueryEnded;
    nrtsinfo.CopyWithSpans(before);
    LoadStaList();
    if (returnRow >= 0)
      returnToServer(returnRow);
    if (!closeAfterQuery && pendingSignal == 0)
      tellUser(query_ended, 3);  // the user's own stop: an information
  }
  queryStop.reset();
  if (closeAfterQuery)
    QTimer::singleShot(0, this, &QWidget::close);
  if (pendingSignal != 0) {
    const int sig = pendingSignal;
    pendingSignal = 0;
    QTimer::singleShot(0, this, [this, sig] { terminateBySignal(sig); });
  }
  return result;
}
