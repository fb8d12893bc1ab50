// What the program writes to standard output while an object of this kind
// lives: the protocol clients' diagnostics go there. The output goes to a
// file of its own meanwhile and back to where it went afterwards.
#ifndef TESTS_APP_WINDOWS_STDOUT_CAPTURE_H
#define TESTS_APP_WINDOWS_STDOUT_CAPTURE_H

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StdoutCapture
{
public:
  StdoutCapture()
  {
    if (!file_.open())
      return;
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0)
      dup2(file_.handle(), STDOUT_FILENO);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture (once) and gives the lines written meanwhile.
  QStringList lines()
  {
    restore();
    QFile f(file_.fileName());
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

private:
  void restore()
  {
    if (saved_ < 0)
      return;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  QTemporaryFile file_;
  int saved_ = -1;
};

#endif
