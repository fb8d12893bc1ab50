// The time window and "Get data": the checks, the output path, the job run
// in the results window against the ISI test server, the time cells and the
// SeedLink sample-rate probe against the SeedLink test server.
#include "mainwin_fixture.h"
#include "../../common/file_dialog.h"
#include "../../common/qt_print.h"

#include "windows/datetimeedit.h"
#include "settings/gretcode.h"
#include "windows/korbResults.h"
#include "windows/korblinDlg_texts.h"
#include "settings/timetext.h"

#include "iacp/iacp.h"
#include "peers/isi_server.h"
#include "peers/seedlink_server.h"
#include "peers/tcp_peer.h"
#include "settings/reasons.h"
#include "stdout_capture.h"

#include <cerrno>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ostream>

namespace {

// 2012-01-05 13:45:07 UTC.
constexpr double kT0 = 1325771107.0;

int g_protocol = 0;
double g_sps = 100.0;

// One station ABC (network XX for SeedLink) with BHZ and LHZ, BHZ selected.
int oneStation(CNRTSINFO* info, const tnrts_server&)
{
  info->Clear();
  const QString net = g_protocol == 2 ? "XX" : "";
  CNRTSCHANINFO* c = nullptr;
  info->AddStaChan("ABC", net, "BHZ", "", g_sps, true, true, &c);
  c->tbeg = kT0;
  c->tend = kT0 + 3600;
  info->AddStaChan("ABC", net, "LHZ", "00", g_sps, true, false, &c);
  return 1;
}

QByteArray serverIni(int port, int protocol)
{
  return "[-config-]\nlang=0\ntimeformat=4\noutputbyteorder=0\nwfdfmt=0\nwrite_to=1\n"
         "chan_sort=2,asc\n[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local\nserver1_port=" +
         QByteArray::number(port) + "\nserver1_protocol=" + QByteArray::number(protocol) + "\n";
}

class GetData : public mwtest::MainWinTest
{
protected:
  void SetUp() override
  {
    MainWinTest::SetUp();
    gretcode = 0;
    g_protocol = 0;
    g_sps = 100.0;
    korblinDlg::serverquery_g = oneStation;
  }
  void TearDown() override
  {
    gretcode = 0;
    MainWinTest::TearDown();
  }

  std::unique_ptr<korblinDlg> window(int port, int protocol)
  {
    g_protocol = protocol;
    writeIni(serverIni(port, protocol));
    auto w = make();
    w->queryButton->click();
    w->IDC_STA->item(0, 1)->setCheckState(Qt::Checked);
    return w;
  }

  int chanRow(korblinDlg& w, const QString& chan)
  {
    for (int r = 0; r < w.IDC_CHAN->rowCount(); ++r)
      if (w.IDC_CHAN->item(r, 2)->text() == chan)
        return r;
    return -1;
  }
};

// Answers the modal windows of one "Get data": the file dialog with path
// (null: cancel) and the results window with "Exit" once its job is done.
// Anything else, or a file dialog that does not take the path, is closed
// and fails the test with what was seen, instead of waiting for ever.
class DialogDriver : public QObject
{
public:
  explicit DialogDriver(const QString& path) : path_(path)
  {
    clock_.start();
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this]() { poll(); });
    timer_.start();
  }
  ~DialogDriver() override { EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString(); }
  bool sawFileDialog = false;
  bool sawResults = false;
  QStringList lines;
  QStringList problems;

private:
  void poll()
  {
    QWidget* m = QApplication::activeModalWidget();
    if (!m)
      return;
    if (auto* fd = qobject_cast<QFileDialog*>(m)) {
      sawFileDialog = true;
      if (path_.isNull()) {
        fd->reject();
        return;
      }
      // Offscreen the dialog may or may not be active by the time it is
      // polled: the path is typed as a user gives it either way.
      auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (++fileTries > 50 || !typeIntoFileDialog(fd, path_)) {
        fail(fd, QString("the file dialog did not take %1: name field \"%2\", folder %3, selected %4")
                     .arg(path_, name ? name->text() : QString("missing"), fd->directory().path(),
                          fd->selectedFiles().join(',')));
        return;
      }
      QMetaObject::invokeMethod(fd, "accept");
    } else if (auto* r = qobject_cast<korblinResults*>(m)) {
      sawResults = true;
      if (r->finishedJob()) {
        lines << r->outputLog1->text();
        r->PushButtonCANCEL->click();
      } else if (clock_.elapsed() > 20000) {
        r->PushButtonSTOP->click();
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(m)) {
      fail(box, "a message box: " + box->text());
    } else {
      fail(m, QString("a modal %1 \"%2\"").arg(m->metaObject()->className(), m->windowTitle()));
    }
  }
  void fail(QWidget* m, const QString& what)
  {
    problems << what;
    if (auto* d = qobject_cast<QDialog*>(m))
      d->reject();
    else
      m->close();
  }
  QString path_;
  int fileTries = 0;
  QTimer timer_;
  QElapsedTimer clock_;
};

} // namespace

TEST(OutputPath, SuffixAndFolder)
{
  const struct {
    int kind;
    const char* path;
    const char* dir;
    const char* file;
  } rows[] = {
      {1, "/data/run1", "/data/", "run1.wfdisc"},   {1, "/data/run1.WFDISC", "/data/", "run1.WFDISC"},
      {1, "run1", "./", "run1.wfdisc"},             {1, "out/a.b/run1.mseed", "out/a.b/", "run1.mseed.wfdisc"},
      {2, "/data/run1.MSEED", "/data/", "run1"},    {2, "/data/run1", "/data/", "run1"},
      {2, "run1.mseed", "./", "run1"},              {2, "/data/", "/data/", ""},
  };
  for (const auto& r : rows) {
    QString dir, file;
    korblinDlg::splitOutputPath(r.kind, r.path, dir, file);
    EXPECT_EQ(dir, r.dir) << r.path;
    EXPECT_EQ(file, r.file) << r.path;
  }
}

// An impossible date is refused and never stored: the times kept are the
// last real ones, which the fields show again once the settings dialog
// has been closed with OK, in every layout.
TEST_F(GetData, ImpossibleDateLeavesTheStoredTimes)
{
  const struct {
    int layout;
    const char* start;
    const char* end;
    const char* shown;  // the start as the field shows kT0
  } rows[] = {
      {3, "31.02.2011 07:00:00", "05.03.2011 00:00:00", "05.01.2012 13:45:07"},
      {4, "2011-04-31 07:00:00", "2011-05-05 00:00:00", "2012-01-05 13:45:07"},
      {0, "02.30.2012 07:00:00", "03.05.2012 00:00:00", "01.05.2012 13:45:07"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start);
    auto w = window(1, 0);
    krsets.timeformat = r.layout;
    krsets.timebeg = kT0;
    krsets.timeend = kT0 + 3600;
    w->SetTime();
    w->startTime->setText(r.start);
    w->endTime->setText(r.end);
    mwtest::messages = mwtest::Messages();
    w->getDataButton->click();
    ASSERT_EQ(mwtest::messages.texts.size(), 1);
    EXPECT_EQ(mwtest::messages.texts[0], "Wrong time interval");
    EXPECT_EQ(krsets.timebeg, kT0);
    // Options -> OK puts the stored times back into the fields.
    QTimer::singleShot(0, [] {
      QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->accept();
    });
    w->configButton->click();
    EXPECT_EQ(w->startTime->text().toStdString(), r.shown);
    EXPECT_EQ(krsets.timebeg, kT0);
  }
}

TEST_F(GetData, ChecksBeforeAnyJob)
{
  auto w = window(1, 0);
  w->show();
  QApplication::setActiveWindow(w.get());
  const struct {
    const char* what;
    const char* start;
    const char* end;
    bool endFocus;
  } rows[] = {
      {"start equal to end", "2012-01-05 13:45:07", "2012-01-05 13:45:07", true},
      {"end before start", "2012-01-05 13:45:07", "2012-01-05 13:45:06", true},
      {"start left at the template", "", "2012-01-05 13:45:07", false},
      {"no 31 February", "2012-02-31 00:00:00", "2012-03-05 00:00:00", false},
      {"end no calendar date", "2012-01-05 13:45:07", "2012-13-01 00:00:00", true},
      {"before 1970", "1969-12-31 23:59:59", "2012-01-05 13:45:07", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    w->startTime->SetFormat(4);
    w->endTime->SetFormat(4);
    if (*r.start)
      w->startTime->setText(r.start);
    w->endTime->setText(r.end);
    w->getDataButton->setFocus();
    mwtest::messages = mwtest::Messages();
    w->getDataButton->click();
    ASSERT_EQ(mwtest::messages.texts.size(), 1);
    EXPECT_EQ(mwtest::messages.texts[0], "Wrong time interval");
    EXPECT_EQ(mwtest::messages.kinds[0], 1);
    EXPECT_EQ(QApplication::focusWidget(), r.endFocus ? static_cast<QWidget*>(w->endTime)
                                                      : static_cast<QWidget*>(w->startTime));
    EXPECT_EQ(gretcode, 0);
  }
  // The fields reach krsets before the checks.
  EXPECT_EQ(krsets.timeend, kT0);

  // No selected channel of a ticked station.
  w->IDC_STA->item(0, 1)->setCheckState(Qt::Unchecked);
  mwtest::messages = mwtest::Messages();
  w->getDataButton->click();
  ASSERT_EQ(mwtest::messages.texts.size(), 1);
  EXPECT_EQ(mwtest::messages.texts[0], "No channel selected");
  EXPECT_EQ(gretcode, 0);

  // In an automatic run nobody would close a box: none is shown, the exit
  // code is 1 and the window closes by itself.
  krsets.autorun = true;
  w->show();
  mwtest::messages = mwtest::Messages();
  w->getDataButton->click();
  EXPECT_TRUE(mwtest::messages.texts.isEmpty());
  EXPECT_EQ(gretcode, 1);
  EXPECT_TRUE(QTest::qWaitFor([&w] { return !w->isVisible(); }, 5000));
  krsets.autorun = false;
}

TEST_F(GetData, OutputFolderThatDoesNotExistIsRefusedAndNotRemembered)
{
  auto w = window(1, 0);
  w->SetStartTime(kT0);
  w->SetEndTime(kT0 + 10);
  const QString before = krsets.wfddir;
  const QString missing = QDir(dir.path()).filePath("missing") + "/";
  krsets.cmd_destspec = true;
  krsets.destpath = missing + "run1";
  {
    DialogDriver d{QString()};
    w->getDataButton->click();
    EXPECT_FALSE(d.sawResults);
  }
  krsets.cmd_destspec = false;
  ASSERT_EQ(mwtest::messages.texts.size(), 1);
  EXPECT_EQ(mwtest::messages.texts[0], "The output folder does not exist: " + missing);
  EXPECT_EQ(krsets.wfddir, before);
  EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).isEmpty());
}

TEST_F(GetData, CancelledFileDialogStartsNothing)
{
  auto w = window(1, 0);
  w->SetStartTime(kT0);
  w->SetEndTime(kT0 + 10);
  const QString before = krsets.wfddir;
  {
    DialogDriver d{QString()};
    w->getDataButton->click();
    EXPECT_TRUE(d.sawFileDialog);
    EXPECT_FALSE(d.sawResults);
  }
  EXPECT_EQ(krsets.wfddir, before);
  EXPECT_EQ(gretcode, 0);

  // An automatic run without an output file shows no dialog that would
  // wait for a user: it fails as a cancelled dialog would.
  krsets.autorun = true;
  {
    DialogDriver d{QString()};
    w->getDataButton->click();
    EXPECT_FALSE(d.sawFileDialog);
    EXPECT_FALSE(d.sawResults);
  }
  EXPECT_EQ(gretcode, 1);
  EXPECT_TRUE(mwtest::messages.texts.isEmpty());
  krsets.autorun = false;
}

TEST_F(GetData, InteractiveJobWritesTheWfdiscFile)
{
  nrtsSetIsiRetryWait(20);
  peers::IsiPacket p;
  p.name = {"ABC", "BHZ", "  "};
  p.tofs = kT0;
  for (int i = 0; i < 100; ++i)
    p.samples.push_back(1000 + 3 * i);
  peers::IacpScript script;
  script.steps = {peers::isiAck(), peers::IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(p)),
                  peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE))};
  script.lingerMs = 500;
  peers::IacpServer srv({script});
  auto w = window(srv.port(), 0);
  w->SetStartTime(kT0);
  w->SetEndTime(kT0 + 10);
  ASSERT_EQ(w->dest->currentIndex(), 1);
  QDir().mkpath(path("out"));
  {
    DialogDriver d(path("out/run1"));
    w->getDataButton->click();
    EXPECT_TRUE(d.sawFileDialog);
    EXPECT_TRUE(d.sawResults);
    ASSERT_EQ(d.lines.size(), 1);
    EXPECT_TRUE(d.lines[0].startsWith("Done (")) << d.lines[0].toStdString();
  }
  srv.join();
  nrtsSetIsiRetryWait(0);
  EXPECT_TRUE(srv.failures().empty());
  EXPECT_EQ(krsets.wfddir, path("out/"));
  EXPECT_EQ(krsets.timebeg, kT0);

  // The request asked for the selected channel and the window.
  const peers::IsiRequest req = peers::isiParseRequest(srv.received(0));
  ASSERT_EQ(req.windows.size(), 1u);
  EXPECT_EQ(req.windows[0].name.chn, "BHZ");
  EXPECT_EQ(req.windows[0].beg, kT0);
  EXPECT_EQ(req.windows[0].end, kT0 + 10);

  QFile wfd(path("out/run1.wfdisc"));
  ASSERT_TRUE(wfd.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = wfd.readAll().split('\n');
  ASSERT_GE(lines.size(), 1);
  const QList<QByteArray> f = lines[0].simplified().split(' ');
  ASSERT_GE(f.size(), 18) << lines[0].toStdString();
  EXPECT_EQ(f[0], "abc");
  EXPECT_EQ(f[1], "bhz");
  EXPECT_EQ(f[2].toDouble(), kT0);
  EXPECT_EQ(f[7], "100");
  EXPECT_EQ(f[8].toDouble(), 100.0);
  EXPECT_EQ(f[13], "i4");
  QFile data(QString::fromUtf8(f[15]) + "/" + QString::fromUtf8(f[16]));
  if (!QFileInfo(data.fileName()).isAbsolute())
    data.setFileName(path("out/") + QString::fromUtf8(f[16]));
  ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << data.fileName().toStdString();
  const QByteArray bytes = data.readAll().mid(f[17].toInt());
  ASSERT_EQ(bytes.size(), 400);
  for (int i = 0; i < 100; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData() + 4 * i);
    const int32_t v = int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    ASSERT_EQ(v, 1000 + 3 * i) << i;
  }
}

TEST_F(GetData, TimeCellClicks)
{
  auto w = window(1, 0);
  const int bhz = chanRow(*w, "BHZ");
  ASSERT_GE(bhz, 0);
  EXPECT_EQ(w->IDC_CHAN->item(bhz, 5)->text(), TimeToString(kT0, 4, 0));
  w->SetStartTime(1e9);
  w->SetEndTime(1e9);
  emit w->IDC_CHAN->mouseRClick(bhz, 4);
  EXPECT_EQ(w->GetStartTime(), 1e9);
  emit w->IDC_CHAN->mouseRClick(bhz, 5);
  EXPECT_EQ(w->GetStartTime(), kT0);
  EXPECT_EQ(w->GetEndTime(), kT0);
  emit w->IDC_CHAN->mouseRClick(bhz, 6);
  EXPECT_EQ(w->GetStartTime(), kT0 + 3600);
  EXPECT_EQ(w->GetEndTime(), kT0 + 3600);
  w->SetStartTime(1e9);
  w->SetEndTime(1e9);
  emit w->IDC_CHAN->cellDoubleClicked(bhz, 6);
  EXPECT_EQ(w->GetStartTime(), 1e9);
  EXPECT_EQ(w->GetEndTime(), kT0 + 3600);
  emit w->IDC_CHAN->cellDoubleClicked(bhz, 5);
  EXPECT_EQ(w->GetStartTime(), kT0);
  // An ISI channel of unknown rate: nothing is asked, nothing changes.
  g_sps = -1;
  w->queryButton->click();
  w->IDC_STA->item(0, 1)->setCheckState(Qt::Checked);
  emit w->IDC_CHAN->cellDoubleClicked(chanRow(*w, "BHZ"), 4);
  EXPECT_EQ(w->IDC_CHAN->item(chanRow(*w, "BHZ"), 4)->text(), "-");
  EXPECT_TRUE(mwtest::messages.texts.isEmpty());
}

// "Update times" against a server that refuses: a box names the server
// and the reason in the user's language, and the times shown stay as they
// were; the library's line says that no connection was made.
TEST_F(GetData, UpdateTimesThatFailsSaysSoAndKeepsTheTimes)
{
  const int port = peers::refusedPort();
  for (int protocol : {0, 1}) {
    for (int lang : {0, 1}) {
      SCOPED_TRACE(QString("protocol %1, lang %2").arg(protocol).arg(lang).toStdString());
      g_protocol = protocol;
      writeIni(serverIni(port, protocol).replace("lang=0", "lang=" + QByteArray::number(lang)));
      auto w = make();
      w->queryButton->click();
      w->IDC_STA->item(0, 1)->setCheckState(Qt::Checked);
      const int bhz = chanRow(*w, "BHZ");
      ASSERT_GE(bhz, 0);
      const QString shownBeg = w->IDC_CHAN->item(bhz, 5)->text();
      const QString shownEnd = w->IDC_CHAN->item(bhz, 6)->text();
      ASSERT_FALSE(shownBeg.isEmpty());
      mwtest::messages = mwtest::Messages();
      StdoutCapture out;
      w->queryTimeButton->click();
      const QStringList lines = out.lines();
      ASSERT_EQ(mwtest::messages.texts.size(), 1);
      EXPECT_EQ(mwtest::messages.kinds[0], 1);
      EXPECT_EQ(mwtest::messages.texts[0], load_times_error + QString(": 127.0.0.1:%1: ").arg(port) +
                                               reasonText(ECONNREFUSED));
      EXPECT_EQ(load_times_error, lang == 0 ? QString("Error loading data times from server")
                                            : QString::fromUtf8("Ошибка при загрузке времён данных с сервера"));
      EXPECT_EQ(w->IDC_CHAN->item(bhz, 5)->text(), shownBeg);
      EXPECT_EQ(w->IDC_CHAN->item(bhz, 6)->text(), shownEnd);
      if (protocol == 0) {
        EXPECT_EQ(lines.filter("unable to connect").size(), 1) << lines.join('\n').toStdString();
      }
    }
  }
}

namespace {

void be16(std::string& s, size_t at, uint16_t v)
{
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v & 0xff);
}

// The codes of a record's fixed header, blank-padded as they lie.
struct StreamCodes {
  const char* sta;  // 5
  const char* loc;  // 2
  const char* chan; // 3
  const char* net;  // 2
};
constexpr StreamCodes kProbed = {"ABC  ", "  ", "BHZ", "XX"};

// A data record of a stream (XX.ABC..BHZ unless told) at sps samples per
// second (factor sps, multiplier 1), no samples, with blockette 1000 at
// byte 48.
std::string rateRecord(const StreamCodes& codes = kProbed, int sps = 40)
{
  std::string r(512, '\0');
  r.replace(0, 8, "000001D ");
  r.replace(8, 5, codes.sta);
  r.replace(13, 2, codes.loc);
  r.replace(15, 3, codes.chan);
  r.replace(18, 2, codes.net);
  be16(r, 20, 2012);
  be16(r, 22, 5);
  r[24] = 14;
  r[25] = 45;
  r[26] = 6;
  be16(r, 32, sps);
  be16(r, 34, 1);
  be16(r, 44, 64);
  be16(r, 46, 48);
  be16(r, 48, 1000);
  r[52] = 11;  // STEIM2
  r[53] = 1;   // big-endian
  r[54] = 9;   // 512 bytes
  return r;
}

} // namespace

TEST_F(GetData, SampleRateProbeAskedTheLastSecond)
{
  g_sps = 0;
  peers::SeedLinkSession s;
  s.data = {peers::slDataPacket(1, rateRecord()), peers::slDataPacket(2, rateRecord()), "END"};
  s.holdMs = 2000;
  peers::SeedLinkServer srv({s});
  auto w = window(srv.port(), 2);
  const int bhz = chanRow(*w, "BHZ");
  ASSERT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "-");
  emit w->IDC_CHAN->cellDoubleClicked(bhz, 4);
  srv.join();
  EXPECT_TRUE(mwtest::messages.texts.isEmpty()) << mwtest::messages.texts.join('\n').toStdString();
  EXPECT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "40.00");
  EXPECT_EQ(w->IDC_CHAN->item(bhz, 4)->data(Qt::UserRole).toDouble(), 40.0);
  EXPECT_EQ(w->nrtsinfo.stations[0]->LookupChannel("BHZ", "")->sps, 40.0);
  const std::string t = srv.transcript(0);
  EXPECT_NE(t.find("STATION ABC XX"), std::string::npos) << t;
  EXPECT_NE(t.find("SELECT BHZ.D"), std::string::npos) << t;
  const std::string window = "TIME " + getSeedTime(kT0 + 3599).toStdString() + " " +
                             getSeedTime(kT0 + 3600).toStdString();
  EXPECT_NE(t.find(window), std::string::npos) << t;
}

// A server that answers with the one record asked for and sends no END
// after it: the record holds the rate, so the probe ends there and closes
// the connection instead of waiting for an END that never comes.
TEST_F(GetData, SampleRateProbeEndsAtTheFirstRecord)
{
  g_sps = 0;
  peers::SeedLinkSession s;
  s.data = {peers::slDataPacket(1, rateRecord())};
  s.holdMs = 30000;
  peers::SeedLinkServer srv({s});
  auto w = window(srv.port(), 2);
  const int bhz = chanRow(*w, "BHZ");
  ASSERT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "-");
  QElapsedTimer t;
  t.start();
  emit w->IDC_CHAN->cellDoubleClicked(bhz, 4);
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_TRUE(mwtest::messages.texts.isEmpty()) << mwtest::messages.texts.join('\n').toStdString();
  EXPECT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "40.00");
  EXPECT_EQ(w->nrtsinfo.stations[0]->LookupChannel("BHZ", "")->sps, 40.0);
  // The connection is closed: the server's session ends long before its
  // hold would.
  srv.join();
  EXPECT_LT(t.elapsed(), 10000);
}

// A server that sends a record of another stream before the probed one:
// the rate shown is the probed channel's.
TEST_F(GetData, SampleRateProbeTakesOnlyTheProbedStream)
{
  const StreamCodes others[] = {
      {"ABC  ", "00", "LHZ", "XX"},  // another channel of the station
      {"ABC  ", "00", "BHZ", "XX"},  // the channel at another location
  };
  for (const StreamCodes& other : others) {
    SCOPED_TRACE(std::string(other.net) + "." + other.sta + "." + other.loc + "." + other.chan);
    g_sps = 0;
    mwtest::messages = mwtest::Messages();
    peers::SeedLinkSession s;
    s.data = {peers::slDataPacket(1, rateRecord(other, 20)), peers::slDataPacket(2, rateRecord())};
    s.holdMs = 30000;
    peers::SeedLinkServer srv({s});
    auto w = window(srv.port(), 2);
    const int bhz = chanRow(*w, "BHZ");
    emit w->IDC_CHAN->cellDoubleClicked(bhz, 4);
    EXPECT_TRUE(mwtest::messages.texts.isEmpty()) << mwtest::messages.texts.join('\n').toStdString();
    EXPECT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "40.00");
    EXPECT_EQ(w->nrtsinfo.stations[0]->LookupChannel("BHZ", "")->sps, 40.0);
    srv.join();
  }
}

// A server that sends nothing, and one that sends only records of another
// stream for far longer than the probe's time-out: the probe gives up
// after its time-out either way.
TEST_F(GetData, SampleRateProbeTimesOut)
{
  peers::SeedLinkSession silent;  // negotiates, then sends nothing
  silent.holdMs = 4000;
  peers::SeedLinkSession others;
  for (int i = 1; i <= 200; ++i)
    others.data.push_back(peers::slDataPacket(i, rateRecord({"ABC  ", "00", "LHZ", "XX"}, 1)));
  others.writeGapMs = 100;
  others.holdMs = 1000;
  for (const peers::SeedLinkSession& s : {silent, others}) {
    SCOPED_TRACE(s.data.empty() ? "silent" : "other streams");
    g_sps = 0;
    mwtest::messages = mwtest::Messages();
    const int old = korblinDlg::probeTimeout;
    korblinDlg::probeTimeout = 1;
    peers::SeedLinkServer srv({s});
    auto w = window(srv.port(), 2);
    krsets.txt_timeout = "Connection timeout, no response from server";
    const int bhz = chanRow(*w, "BHZ");
    QElapsedTimer t;
    t.start();
    emit w->IDC_CHAN->cellDoubleClicked(bhz, 4);
    korblinDlg::probeTimeout = old;
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(mwtest::messages.texts.size(), 1);
    EXPECT_EQ(mwtest::messages.texts[0], krsets.txt_timeout + QString(": 127.0.0.1:%1").arg(srv.port()));
    EXPECT_EQ(w->IDC_CHAN->item(bhz, 4)->text(), "-");
  }
}
