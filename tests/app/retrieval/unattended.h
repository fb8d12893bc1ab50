// A retrieval job run as an unattended (automatic) run through the results
// window, as the command line runs it: how it ended, with its exit code.
// A job that has not ended by itself within the bound is ended by the test,
// so that a job that hangs fails its test instead of holding it.
#pragma once

#include "retrieval/gdt.h"
#include "settings/gretcode.h"
#include "settings/krsets.h"
#include "windows/korbResults.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QString>
#include <QTimer>

namespace unattended {

struct End {
  bool byItself = false;  // the job ended before the bound
  int exitCode = 0;       // gretcode after the run
  QString line;           // the results window's last line
  qint64 ms = 0;
};

inline End run(const GDT_params& p, int boundMs)
{
  krsets.autorun = true;
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it
  gretcode = 0;
  End e;
  {
    korblinResults w(p);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(boundMs, &w, [&w] { w.done(99); });
    e.byItself = w.exec() != 99;
    e.ms = clock.elapsed();
    e.line = w.outputLog1->text();
  }
  e.exitCode = gretcode;
  krsets.autorun = false;
  gretcode = 0;
  return e;
}

}  // namespace unattended
