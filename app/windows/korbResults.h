// The modal window that runs one retrieval job: it starts the thread of the
// server's protocol at once, shows its status lines, a detail line and the
// progress, offers "Break / Stop", and once the thread has finished lists
// one row per channel. It cannot be dismissed while the thread runs.
#ifndef APP_KORBRESULTS_H
#define APP_KORBRESULTS_H

#include "retrieval/gdt.h"

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>

#include <atomic>

class GDT_arc;
class GDT_isi;
class GDT_seed;
class GDT_xfer;
class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

class korblinResults : public QDialog
{
  Q_OBJECT

public:
  korblinResults(const GDT_params& params, QWidget* parent = nullptr, const char* name = nullptr,
                 bool modal = false, Qt::WindowFlags flags = Qt::WindowFlags());
  ~korblinResults() override;

  void StartGettingData();
  void fillResultsTable();
  // The job's thread object, whichever protocol it is; null when none.
  GDT_thread* jobThread() const;
  bool finishedJob() const { return isfinished; }
  // Ends the job as "Break / Stop" does and closes the window by itself
  // once the thread has finished (a termination signal).
  void stopAndClose();

  QPushButton* PushButtonSTOP;
  QPushButton* PushButtonOK;
  QPushButton* PushButtonCANCEL;
  QTableWidget* IDC_CHAN;
  QLabel* outputLog1;
  QLabel* outputLog2;
  QProgressBar* progressBar1;
  QVBoxLayout* Layout1;
  QHBoxLayout* Layout2;
  QColor normalColor, errorColor;
  int normalRgb[3];
  int errorRgb[3];
  // The final line of a job that ended short after it had stored data: a
  // warning, not a failure with nothing.
  QColor warnColor;
  int warnRgb[3];
  GDT_params params;
  GDT_isi* isiThread = nullptr;
  GDT_xfer* xferThread = nullptr;
  GDT_seed* seedThread = nullptr;
  GDT_arc* arcThread = nullptr;
  std::atomic<int> stopflag{0};
  // Seconds without a line from the thread before the window says that the
  // job still waits for its server.
  static int waitShownAfter;

public slots:
  void languageChange();
  void PushButtonSTOP_clicked();
  void PushButtonOK_clicked();
  void PushButtonCANCEL_clicked();
  void theventhnd2(const QString& s1, const QString& s2, int percent, int type_);
  void theventhnd1(const QString& s1, int percent, int type_);
  void thfinished();
  // Refused while the thread runs, so Escape cannot close the window.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void setLogColor(const QColor& c, const int rgb[3]);
  // Once a while has passed since the thread's last line, the detail line
  // tells how long the job has been waiting for its server.
  void showWaiting();
  // Percent of the requested window that the stored data reaches.
  int storedPercent() const;

  bool isfinished = false;
  bool closeWhenDone = false;  // close without a click once the thread ended
  // The last line the job showed, and whether it was its error line, which
  // an automatic run has already printed.
  QString lastLine;
  bool lastLineIsError = false;
  QString lastDetail;       // the detail line the thread last sent
  QElapsedTimer sinceLine;  // since the thread's last line
  QTimer* waitClock = nullptr;
  bool waitShown = false;
  // The job's texts, in the language of its thread: a line that says it
  // converts what the server sent, or that it ended, means it no longer
  // waits for the server.
  GDT_texts jobTexts;
  bool serverDone = false;
  // Channels with stored data and where the latest of them ends, from the
  // writers once the thread has finished.
  int storedChannels = 0;
  double storedUpTo = 0.0;
};

#endif
