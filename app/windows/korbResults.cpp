/*
 * Drives one retrieval job from a dialog. The constructor builds the widgets and, as its last
 * step, starts a worker thread picked by the server's protocol. Lines sent by the thread arrive in
 * theventhnd1 and theventhnd2, which update the labels and the bar and remember the last line,
 * while a one-second timer fills in during silence. When the thread finishes, thfinished builds
 * the channel table from the thread's writers and lets the window close. The job reads stopflag
 * through a pointer, so the window must outlive the thread, and isfinished guards the ways of
 * closing it.
 */
#include "korbResults.h"

#include "retrieval/gdt_arc.h"
#include "retrieval/gdt_isi.h"
#include "retrieval/gdt_seed.h"
#include "retrieval/gdt_xfer.h"
#include "settings/gretcode.h"
#include "settings/krsets.h"
#include "settings/servers.h"
#include "settings/timetext.h"
#include "output/wfdiscwriter.h"

#include "support/formatsettings.h"
#include "support/tablecells.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// These texts are shared by all windows of this class and filled by languageChange, which
// therefore has to run before the job starts and its first line can arrive.
static QString no_data;
static QString unsup_event;
// "Waiting for the server HOST:PORT: nothing received for N s", the server
// as %1 and the seconds as %2.
static QString waiting_for;

int korblinResults::waitShownAfter = 3;

korblinResults::korblinResults(const GDT_params& p, QWidget* parent, const char* name, bool modal,
                               Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
  setModal(modal);
  isfinished = false;
  setObjectName(name != nullptr ? QString::fromLatin1(name) : QStringLiteral("korblinResults"));
  params = p;

  PushButtonSTOP = new QPushButton(this);
  PushButtonSTOP->setFocusPolicy(Qt::NoFocus);
  PushButtonOK = new QPushButton(this);
  PushButtonOK->setFocusPolicy(Qt::NoFocus);
  // View Data is usable for write_to 1 alone; languageChange labels it unavailable for 0 and 2. It
  // stays hidden until thfinished shows it, and fillResultsTable disables it again when no channel
  // holds data.
  PushButtonOK->setEnabled(params.write_to == 1);
  PushButtonCANCEL = new QPushButton(this);
  PushButtonCANCEL->setFocusPolicy(Qt::NoFocus);
  PushButtonCANCEL->setDefault(true);
  PushButtonCANCEL->setEnabled(false);
  PushButtonOK->hide();
  connect(PushButtonSTOP, &QPushButton::clicked, this, &korblinResults::PushButtonSTOP_clicked);
  connect(PushButtonOK, &QPushButton::clicked, this, &korblinResults::PushButtonOK_clicked);
  connect(PushButtonCANCEL, &QPushButton::clicked, this, &korblinResults::PushButtonCANCEL_clicked);

  Layout1 = new QVBoxLayout(this);
  Layout1->setContentsMargins(10, 10, 10, 10);
  Layout1->setSpacing(6);

  IDC_CHAN = new QTableWidget(0, 7, this);
  IDC_CHAN->setTabKeyNavigation(false);
  IDC_CHAN->setShowGrid(false);
  IDC_CHAN->setAlternatingRowColors(true);
  IDC_CHAN->setSelectionMode(QAbstractItemView::SingleSelection);
  IDC_CHAN->setSelectionBehavior(QAbstractItemView::SelectRows);
  QHeaderView* vh = IDC_CHAN->verticalHeader();
  vh->hide();
  vh->setHighlightSections(false);
  // Rows are the font height plus 4 pixels, so a 16-pixel font gives rows of 20.
  const int rowh = IDC_CHAN->fontMetrics().height() + 4;
  vh->setMinimumSectionSize(rowh);
  vh->setDefaultSectionSize(rowh);

  outputLog1 = new QLabel(this);
  outputLog1->setWordWrap(true);
  outputLog2 = new QLabel(this);
  outputLog2->setWordWrap(true);

  // The normal colour is taken from the label before anything recolours it. The components are
  // kept as plain integers because setLogColor compares them one by one with the label's current
  // colour.
  normalColor = outputLog1->palette().color(QPalette::Active, QPalette::WindowText);
  errorColor = QColor(Qt::red);
  normalRgb[0] = normalColor.red();
  normalRgb[1] = normalColor.green();
  normalRgb[2] = normalColor.blue();
  errorRgb[0] = errorColor.red();
  errorRgb[1] = errorColor.green();
  errorRgb[2] = errorColor.blue();
  // Dark orange: apart from both, and readable on the window's background.
  warnColor = QColor(0xb3, 0x5c, 0x00);
  warnRgb[0] = warnColor.red();
  warnRgb[1] = warnColor.green();
  warnRgb[2] = warnColor.blue();

  progressBar1 = new QProgressBar(this);
  progressBar1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  progressBar1->setRange(0, 100);

  Layout1->addWidget(IDC_CHAN);
  Layout1->addWidget(progressBar1);
  Layout1->addWidget(outputLog1);
  Layout1->addWidget(outputLog2);
  Layout2 = new QHBoxLayout();
  Layout2->setSpacing(5);
  Layout2->addStretch();
  Layout2->addWidget(PushButtonSTOP);
  Layout2->addWidget(PushButtonOK);
  Layout2->addWidget(PushButtonCANCEL);
  Layout2->addStretch();
  Layout1->addLayout(Layout2);

  Layout1->setObjectName(QStringLiteral("Layout1"));
  IDC_CHAN->setObjectName(QStringLiteral("IDC_CHAN"));
  outputLog1->setObjectName(QStringLiteral("outputLog1"));
  outputLog2->setObjectName(QStringLiteral("outputLog2"));
  progressBar1->setObjectName(QStringLiteral("progressBar1"));
  Layout2->setObjectName(QStringLiteral("Layout2"));
  PushButtonSTOP->setObjectName(QStringLiteral("PushButtonSTOP"));
  PushButtonOK->setObjectName(QStringLiteral("PushButtonOK"));
  PushButtonCANCEL->setObjectName(QStringLiteral("PushButtonCANCEL"));

  // The texts have to be in place before the size is worked out, since minimumSizeHint depends on
  // them. The window opens at 646 by 354 or larger if the contents need it.
  languageChange();
  resize(minimumSizeHint().expandedTo(QSize(646, 354)));
  setTabOrder(IDC_CHAN, PushButtonSTOP);
  setTabOrder(PushButtonSTOP, PushButtonOK);
  setTabOrder(PushButtonOK, PushButtonCANCEL);

  // A server that holds a job without a word would leave the last line
  // standing as if nothing were amiss.
  waitClock = new QTimer(this);
  waitClock->setInterval(1000);
  connect(waitClock, &QTimer::timeout, this, &korblinResults::showWaiting);

  // This comes last because the thread's lines use the labels, the bar and the texts, and
  // StartGettingData itself starts waitClock.
  StartGettingData();
}

// Waits for the thread before deleting it: destroying a running QThread is fatal, and the job
// still holds a pointer to stopflag, a member of this window.
korblinResults::~korblinResults()
{
  GDT_thread* t = jobThread();
  if (t != nullptr) {
    // Normally the thread has finished by now; if the window goes away
    // early all the same, the job is asked to stop rather than waited out.
    if (!t->isFinished()) {
      stopflag.store(1);
      t->abortWaits();
    }
    t->wait();
    delete t;
  }
}

// StartGettingData sets one of the four pointers, so the first one that is not null is the job.
// With none set, the last return gives null.
GDT_thread* korblinResults::jobThread() const
{
  if (isiThread != nullptr)
    return isiThread;
  if (xferThread != nullptr)
    return xferThread;
  if (seedThread != nullptr)
    return seedThread;
  return arcThread;
}

// Runs once per window, from the constructor. The job gets its own copy of the parameters, in
// which stop points to this window's flag, so storing 1 there reaches the running thread.
void korblinResults::StartGettingData()
{
  stopflag.store(0);
  jobTexts.load();
  serverDone = false;
  GDT_params job = params;
  job.stop = &stopflag;
  GDT_thread* t = nullptr;
  // Protocols 0, 1 and 2 have their own classes; any other number, negative ones included, goes to
  // GDT_arc.
  switch (params.server.protocol) {
  case 0:
    t = isiThread = new GDT_isi(job, this);
    break;
  case 1:
    t = xferThread = new GDT_xfer(job, this);
    // The stack is 8 MiB (8 * 1024 * 1024 bytes) and must be set before start, since it has no
    // effect on a thread already running.
    t->setStackSize(8388608);
    break;
  case 2:
    t = seedThread = new GDT_seed(job, this);
    break;
  default:
    t = arcThread = new GDT_arc(job, this);
    break;
  }
  // The connections are made before the thread starts so that no early line is lost. Signals
  // emitted in the worker thread are queued to this window's thread, so the handlers may touch
  // widgets.
  connect(t, &GDT_thread::Thread_signal2, this, &korblinResults::theventhnd2);
  connect(t, &GDT_thread::Thread_signal1, this, &korblinResults::theventhnd1);
  connect(t, &QThread::finished, this, &korblinResults::thfinished);
  sinceLine.start();
  waitClock->start();
  t->start(QThread::NormalPriority);
}

// Called once a second by waitClock. It stays silent after the end, after an error line and once
// the server's part is over, because nothing is awaited from the server then.
void korblinResults::showWaiting()
{
  if (isfinished || lastLineIsError || serverDone)
    return;
  // Whole seconds, rounded down: with a limit of 3, 2999 ms gives 2 and shows nothing, while 3000
  // ms gives 3 and shows the line.
  const qint64 seconds = sinceLine.elapsed() / 1000;
  if (seconds < waitShownAfter)
    return;
  const QString line = waiting_for.arg(serverAddress(params.server), sysfmt.locale->toString(seconds));
  // The text is rebuilt from lastDetail on every tick, not from the label, so the waiting lines
  // replace one another instead of piling up.
  outputLog2->setText(lastDetail.isEmpty() ? line : lastDetail + QLatin1Char('\n') + line);
  outputLog2->show();
  waitShown = true;
}

// Recolours outputLog1, and skips the palette change when the label already has the wanted colour,
// as it does for most runs of status lines.
void korblinResults::setLogColor(const QColor& c, const int rgb[3])
{
  QPalette pal = outputLog1->palette();
  QColor now = pal.color(QPalette::Active, QPalette::WindowText);
  if (now.red() == rgb[0] && now.green() == rgb[1] && now.blue() == rgb[2])
    return;
  pal.setBrush(QPalette::Active, QPalette::WindowText, QBrush(c, Qt::SolidPattern));
  outputLog1->setPalette(pal);
}

// Types 1 and 3 are status lines, type 2 is an error, and any other type is shown as an unknown
// event and treated as an error. For errors the percent and the detail are ignored.
void korblinResults::theventhnd2(const QString& s1, const QString& s2, int percent, int type_)
{
  const bool status = type_ == 1 || type_ == 3;
  lastLine = status || type_ == 2 ? s1 : unsup_event;
  lastLineIsError = !status;
  // Any line, errors included, counts as a sign of life and restarts the waiting time. The labels
  // are rewritten below, so a waiting line on show disappears as well.
  sinceLine.restart();
  waitShown = false;
  if (status) {
    // The server's part is over once the job converts what it sent or has
    // ended; its notices (type 3) change nothing about that.
    if (s1 == jobTexts.conv_tmpfile || s1 == jobTexts.stopped_saved || s1 == jobTexts.stopped_nodata ||
        (type_ == 1 && percent == 100 && s1.startsWith(jobTexts.done_msg1)))
      serverDone = true;
    // Kept apart from the label, which showWaiting overwrites, so that thfinished can put the
    // plain detail back.
    lastDetail = s2;
    if (type_ == 3 && krsets.autorun)
      printStderrLine(s1);
    setLogColor(normalColor, normalRgb);
    outputLog1->setText(s1);
    outputLog2->setText(s2);
    outputLog2->setVisible(!s2.isEmpty());
    progressBar1->setValue(percent);
    return;
  }
  setLogColor(errorColor, errorRgb);
  outputLog1->setText(type_ == 2 ? s1 : unsup_event);
  outputLog2->clear();
  outputLog2->hide();
  progressBar1->setValue(0);
  if (krsets.autorun) {
    gretcode = 1;
    // Printed as it comes, so that a run killed afterwards still says why.
    printStderrLine(lastLine);
  }
}

// A line without detail; the empty string makes theventhnd2 hide the second label.
void korblinResults::theventhnd1(const QString& s1, int percent, int type_)
{
  theventhnd2(s1, QString(), percent, type_);
}

// Runs when the thread has ended. The table is filled first because storedChannels and storedUpTo,
// used further down for the warning colour and the bar, come from it.
void korblinResults::thfinished()
{
  if (isfinished)
    return;
  fillResultsTable();
  isfinished = true;
  waitClock->stop();
  if (waitShown) {
    outputLog2->setText(lastDetail);
    outputLog2->setVisible(!lastDetail.isEmpty());
    waitShown = false;
  }
  // A job that stored data and then ended short is a warning, with the
  // bar where the stored data reaches; one that stored nothing stays red.
  if (lastLineIsError && storedChannels > 0) {
    setLogColor(warnColor, warnRgb);
    // The error line had set the bar to 0.
    progressBar1->setValue(storedPercent());
  }
  PushButtonSTOP->hide();
  PushButtonOK->show();
  PushButtonCANCEL->setEnabled(true);
  PushButtonCANCEL->setDefault(true);
  // The final line ("Done (", the stop) goes to the log of an unattended
  // run as well; an error line is there already.
  if (krsets.autorun && !lastLineIsError && !lastLine.isEmpty())
    printStderrLine(lastLine);
  // The zero timer closes the window from the event loop, after this handler has returned.
  if (krsets.autorun || closeWhenDone)
    QTimer::singleShot(0, this, &korblinResults::PushButtonCANCEL_clicked);
}

// After the end thfinished will not act again, so the close is queued here; before it, the stop is
// requested and thfinished sees closeWhenDone.
void korblinResults::stopAndClose()
{
  closeWhenDone = true;
  if (isfinished)
    QTimer::singleShot(0, this, &korblinResults::PushButtonCANCEL_clicked);
  else
    PushButtonSTOP_clicked();
}

// Reads the thread's writers directly, which is why it is called after the thread has finished. A
// channel counts as stored when both its times are above zero.
void korblinResults::fillResultsTable()
{
  GDT_thread* t = jobThread();
  if (t == nullptr)
    return;
  const QList<QWfdiscWriter*>& ws = t->writers;
  const int n = ws.size();
  int valid = 0;
  insertTabRows(IDC_CHAN, 0, n);
  for (int i = 0; i < n; ++i) {
    const QWfdiscWriter* w = ws.at(i);
    const cssio_wfdisc64q& wfd = w->wfd;
    if (wfd.time > 0 && wfd.endtime > 0) {
      ++valid;
      storedUpTo = qMax(storedUpTo, wfd.endtime);
    }
    // The station field may be filled up with zero bytes, so it is cut at the first: "ABC\0\0\0"
    // becomes "ABC". With network "XY" the cell then reads "ABC (XY)".
    int z = wfd.sta.indexOf('\0');
    QString sta = QString::fromLatin1(z < 0 ? wfd.sta : wfd.sta.left(z));
    const QByteArray net = w->getnet();
    if (!net.isEmpty())
      sta += QStringLiteral(" (") + QString::fromLatin1(net) + QLatin1Char(')');
    setSafeItem(IDC_CHAN, i, 0, sta, sta, false);
    const QString chan = QString::fromLatin1(w->getchan());
    setSafeItem(IDC_CHAN, i, 1, chan, chan, false);
    const QString lcode = QString::fromLatin1(w->getlcode());
    setSafeItem(IDC_CHAN, i, 2, lcode, lcode, false);
    const QString rate = wfd.samprate > 0 ? QString::asprintf("%.3f", wfd.samprate) : QStringLiteral("-");
    setSafeItem(IDC_CHAN, i, 3, rate, wfd.samprate, false);
    const QString tb = wfd.time > 0 ? TimeToString(wfd.time, krsets.timeformat, 0) : no_data;
    setSafeItem(IDC_CHAN, i, 4, tb, wfd.time, false);
    const QString te = wfd.endtime > 0 ? TimeToString(wfd.endtime, krsets.timeformat, 0) : no_data;
    setSafeItem(IDC_CHAN, i, 5, te, wfd.endtime, false);
    const QString g = sysfmt.locale->toString(w->getgaps());
    setSafeItem(IDC_CHAN, i, 6, g, g, false);
  }
  adjustTableColumnWidth(IDC_CHAN);
  widenToColumns(IDC_CHAN);
  storedChannels = valid;
  if (valid == 0)
    PushButtonOK->setEnabled(false);
}

// For a window of 3600 seconds with data reaching 900 seconds past its start the result is 25. The
// fraction is dropped, so 99.9 gives 99, and results outside 0 to 100 are clamped. The negated
// test also catches a span that is not a number.
int korblinResults::storedPercent() const
{
  const double span = params.timeend - params.timebeg;
  if (!(span > 0))
    return 0;
  const double part = (storedUpTo - params.timebeg) / span * 100.0;
  return part <= 0 ? 0 : part >= 100 ? 100 : static_cast<int>(part);
}

// Language 0 is English and any other value Russian. Cells already filled keep their text;
// headers, buttons and title change.
void korblinResults::languageChange()
{
  const bool en = krsets.lang == 0;
  auto l = [en](const char* e, const char* r) { return en ? QString::fromUtf8(e) : QString::fromUtf8(r); };
  no_data = l("No data", "Нет данных");
  unsup_event = l("Unknown custom event type: ", "Неизвестный тип события: ");
  waiting_for = l("Waiting for the server %1: nothing received for %2 s",
                  "Ожидание сервера %1: ничего не получено %2 с");
  setWindowTitle(l("Results", "Результаты"));
  IDC_CHAN->setHorizontalHeaderLabels({l("Station", "Станция"), l("Channel", "Канал"), l("LCODE", "LCODE"),
                                       l("Samp./Sec.", "Зам./сек."), l("Tbeg.", "Начало данных"),
                                       l("Tend.", "Конец данных"), l("Gaps", "Разрывов")});
  PushButtonSTOP->setText(l("Break / Stop", "Прервать / Остановить"));
  QString ok = l("View Data", "Посмотреть данные");
  if (params.write_to == 0)
    ok += l(" (unavailable for KVR)", " (недоступно для KVR)");
  else if (params.write_to == 2)
    ok += l(" (unavailable for Mini-Seed)", " (недоступно для Mini-Seed)");
  PushButtonOK->setText(ok);
  PushButtonCANCEL->setText(l("Exit", "Выход"));
  PushButtonOK->adjustSize();
  PushButtonCANCEL->adjustSize();
  adjustTableColumnWidth(IDC_CHAN);
}

// Returns at once and leaves the window open; the thread ends in its own time and thfinished does
// the rest.
void korblinResults::PushButtonSTOP_clicked()
{
  stopflag.store(1);
  if (GDT_thread* t = jobThread())
    t->abortWaits();
}

void korblinResults::PushButtonOK_clicked()
{
  accept();
}

void korblinResults::PushButtonCANCEL_clicked()
{
  reject();
}

void korblinResults::reject()
{
  if (!isfinished)
    return;
  QDialog::reject();
}

void korblinResults::closeEvent(QCloseEvent* e)
{
  // The event has to be ignored explicitly, or Qt would go on to close the window with the job
  // still running.
  if (!isfinished) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}
