// The program's entry: Qt's idle warnings, identity, codecs and locale, the
// settings folder, termination signals, the main window and the exit code.
#include "settings/gretcode.h"
#include "windows/korblinDlg.h"
#include "settings/krsets.h"
#include "support/files.h"
#include "support/qtmessages.h"
#include "support/wholetextstyle.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTextCodec>

#include <cerrno>
#include <clocale>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP end a job as "Break / Stop" does, so that what
// arrived is written and no spool file is left. A handler may do almost
// nothing: it writes the signal's number into a pipe, and the GUI thread
// reads it from there in its event loop.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig)
{
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool catchTerminationSignals()
{
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction sa = {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigset_t caught;
  sigemptyset(&caught);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(sig, &sa, nullptr);
    sigaddset(&caught, sig);
  }
  // A launcher may hand the signals over blocked; one that came before
  // this point is then still pending and arrives here, in the handler.
  sigprocmask(SIG_UNBLOCK, &caught, nullptr);
  return true;
}

// A signal that came before the main window existed waits in the pipe
// until the window's event loop reads it.
void readTerminationSignals()
{
  if (mainf == nullptr)
    return;
  unsigned char byte = 0;
  while (read(signalPipe[0], &byte, 1) == 1)
    mainf->terminateBySignal(byte);
}

} // namespace

int main(int argc, char** argv)
{
  // First of all, so that a signal at any moment of the start ends the run
  // as a stop does, not by the signal's default action.
  const bool catching = catchTerminationSignals();
  filterIdleQtMessages();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korblin_Qt"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.5.0.26"));
  QCoreApplication::setOrganizationName(QStringLiteral("VORNA"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("vorna.local"));
  useWholeTextStyle();

  krsets.codec1251 = QTextCodec::codecForName("windows-1251");
  // Qt 5 keeps UTF-8 for string literals and translatable text; the locale
  // codec is the one left to set.
  krsets.codecutf8 = QTextCodec::codecForName("UTF-8");
  QTextCodec::setCodecForLocale(krsets.codecutf8);

  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  QLocale::setDefault(locale);
  std::setlocale(LC_ALL, "C");

  krsets.appdir = QCoreApplication::applicationDirPath();
  complpath(krsets.appdir);
  initkrsets();
  krsets.inidir = krsets.appdir;

  if (catching) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, readTerminationSignals);
  }

  int code = 0;
  {
    korblinDlg window;
    window.show();
    code = app.exec();
    // One that came as the event loop ended is not lost either.
    if (catching)
      readTerminationSignals();
    if (gretcode != 0)
      code = gretcode;
  }
  return code;
}
