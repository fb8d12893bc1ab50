// The time window fields, the time layout and the time cells of the
// channel table; the slots of the data times and of "Get data".
#include "korblinDlg.h"
#include "korblinDlg_texts.h"

#include "datetimeedit.h"
#include "retrieval/gdt.h"
#include "retrieval/gdt_msrec.h"
#include "settings/gretcode.h"
#include "korbResults.h"
#include "settings/krsets.h"
#include "settings/reasons.h"
#include "seedlink/seedlink.h"
#include "support/formatsettings.h"
#include "support/qtlanguage.h"
#include "support/showmess.h"
#include "support/tablecells.h"
#include "settings/timetext.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

QString cellText(QTableWidget* t, int row, int col)
{
  QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}

void showTime(dateTimeEdit* field, double t)
{
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  SplitTime(t, &y, &mo, &d, &h, &mi, &s, nullptr);
  field->SetDateTime(y, mo, d, h, mi, s);
}

double readTime(dateTimeEdit* field)
{
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  field->GetDateTime(y, mo, d, h, mi, s);
  return partstoepoch(y, mo, d, h, mi, s, 0);
}

} // namespace

void korblinDlg::SetStartTime(double t)
{
  showTime(startTime, t);
}

void korblinDlg::SetEndTime(double t)
{
  showTime(endTime, t);
}

double korblinDlg::GetStartTime()
{
  return readTime(startTime);
}

double korblinDlg::GetEndTime()
{
  return readTime(endTime);
}

void korblinDlg::StoreTimes()
{
  // An impossible date (31 February) would read as another, valid one: it
  // is not stored, and the times stored last stay.
  if (startTime->Validate())
    krsets.timebeg = GetStartTime();
  if (endTime->Validate())
    krsets.timeend = GetEndTime();
}

void korblinDlg::SetTime()
{
  static const char* const hints[5][2] = {
      {"MM.DD.YYYY hour:min:sec", "ММ.ДД.ГГГГ час:мин:сек"},
      {"YYYY.DDD-hour:min:sec", "ГГГГ.ДДД-час:мин:сек"},
      {"hour:min:sec DD/MM/YYYY", "час:мин:сек ДД/ММ/ГГГГ"},
      {"DD.MM.YYYY hour:min:sec", "ДД.ММ.ГГГГ час:мин:сек"},
      {"YYYY-MM-DD hour:min:sec", "ГГГГ-ММ-ДД час:мин:сек"},
  };
  const int f = krsets.timeformat;
  if (f >= 0 && f <= 4)
    timeFormattextLabel->setText(tr(hints[f][krsets.lang ? 1 : 0]));
  startTime->SetFormat(f);
  endTime->SetFormat(f);
  SetStartTime(krsets.timebeg);
  SetEndTime(krsets.timeend);
  UpdateTimeInChanList();
}

void korblinDlg::UpdateTimeInChanList()
{
  bool any = false;
  for (int r = 0; r < IDC_CHAN->rowCount(); ++r) {
    auto text = [this, r](int c) {
      QTableWidgetItem* it = IDC_CHAN->item(r, c);
      return it ? it->text() : QString();
    };
    CNRTSSTAINFO* s = nrtsinfo.LookupStation(text(1), text(0));
    CNRTSCHANINFO* ch = s ? s->LookupChannel(text(2), text(3)) : nullptr;
    if (!ch)
      continue;
    const double times[2] = {ch->tbeg, ch->tend};
    for (int c = 0; c < 2; ++c) {
      const bool has = times[c] > 0;
      setSafeItem(IDC_CHAN, r, 5 + c, has ? TimeToString(times[c], krsets.timeformat, 0) : QString(),
                  has ? QVariant(TimeToQtime(times[c])) : QVariant(QDateTime()), false);
    }
    any = true;
  }
  auto* h = static_cast<QEHeaderView*>(IDC_CHAN->horizontalHeader());
  if (any && (h->indexOfSCol(5) >= 0 || h->indexOfSCol(6) >= 0))
    customTabSort(IDC_CHAN);
}

int korblinDlg::probeTimeout = 20;

void korblinDlg::queryTimeButton_clicked()
{
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  const tnrts_server server = cserv(-1);
  const int res = waitForQuery(server, [this, &server] { return nrtsinfo.LoadTimeInfo(server); });
  if (res == NRTS_OK)
    UpdateTimeInChanList();
  QApplication::restoreOverrideCursor();
  // A failure leaves the cells as they were and says why: times left on
  // the screen without a word would pass for the server's answer.
  if (res != NRTS_OK && res != kQueryEnded)
    showmess_g(this, queryMessage(res, server, true), 1);
}

void korblinDlg::IDC_CHAN_mouseRClick(int row, int col)
{
  if (col != 5 && col != 6)
    return;
  CNRTSCHANINFO* c = chanOfRow(row);
  if (!c)
    return;
  const double t = col == 5 ? c->tbeg : c->tend;
  SetStartTime(t);
  SetEndTime(t);
}

void korblinDlg::OnDblClickChanListTableItem(int row, int col)
{
  if (col < 4 || col > 6)
    return;
  CNRTSSTAINFO* s = nrtsinfo.LookupStation(cellText(IDC_CHAN, row, 1), cellText(IDC_CHAN, row, 0));
  CNRTSCHANINFO* c = s ? s->LookupChannel(cellText(IDC_CHAN, row, 2), cellText(IDC_CHAN, row, 3)) : nullptr;
  if (!c)
    return;
  if (col == 5)
    SetStartTime(c->tbeg);
  else if (col == 6)
    SetEndTime(c->tend);
  else if (!(c->sps > 0) && cserv(-1).protocol == 2)
    probeRate(s, c, row);
}

namespace {

// A parsed record is one of the probed channel's: station, channel and
// location as the inventory names them, and the network where it has one.
bool probedStream(const SLMSrecord* msr, const CNRTSSTAINFO& s, const CNRTSCHANINFO& c)
{
  using gdtrec::trimmedField;
  return trimmedField(msr->header.station, 5).compare(s.name, Qt::CaseInsensitive) == 0 &&
         trimmedField(msr->header.channel, 3).compare(c.chan, Qt::CaseInsensitive) == 0 &&
         trimmedField(msr->header.location, 2) == c.lcode.trimmed() &&
         (s.net.isEmpty() || trimmedField(msr->header.network, 2).compare(s.net, Qt::CaseInsensitive) == 0);
}

}  // namespace

void korblinDlg::probeRate(CNRTSSTAINFO* s, CNRTSCHANINFO* c, int row)
{
  if (c->tbeg < 0 || c->tend < 0) {
    queryTimeButton_clicked();
    // An ended query rebuilt the inventory: c is gone.
    if (queryEnded)
      return;
    // The time cells may have been re-sorted.
    row = LookupChannel(s->name, s->net, c->chan, c->lcode);
  }
  if (!(c->tbeg > 0 && c->tend > 0))
    return;

  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  const tnrts_server server = cserv(-1);
  const QByteArray address = serverAddress(server).toLatin1();
  const QByteArray streams = ((s->net.isEmpty() ? QStringLiteral("*") : s->net) + QLatin1Char('_') +
                              s->name.toUpper() + QLatin1Char(':') +
                              (c->lcode.isEmpty() ? QStringLiteral("  ") : c->lcode) + c->chan.toUpper() +
                              QStringLiteral(".D"))
                                 .toLatin1();
  // The last second of the channel's data: one record answers.
  const QByteArray begin = getSeedTime(c->tend - 1);
  const QByteArray end = getSeedTime(c->tend);

  slcd_s* slcd = sl_newslcd();
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  slcd->window_begin = strdup(begin.constData());
  slcd->window_end = strdup(end.constData());
  if (sl_parse_streamlist(slcd, streams.constData(), nullptr) == -1) {
    sl_freeslcd(slcd);
    QApplication::restoreOverrideCursor();
    return;
  }
  slcd->server_address = strdup(address.constData());
  slcd->stop = &queryStop.link;
  const int res = waitForQuery(server, [slcd, s, c] {
    SLuserctl control = {nullptr, probeTimeout, 1, nullptr};
    SLMSrecord* msr = nullptr;
    int r = 0;
    char* packet = nullptr;
    QElapsedTimer waited;
    waited.start();
    // The first data record of the probed stream answers the question: the
    // probe ends there. A server need not send END after the window's last
    // record, so waiting for it would only end in the time-out, with the
    // rate read. Records of other streams (a server may send more than the
    // selector names) are passed over, but count as no progress: a server
    // sending only those times out as one sending nothing.
    while ((r = sl_collect(slcd, &packet, &control)) == 1) {
      if (sl_packettype(packet) != SLPKT_DATA)
        continue;
      if (!sl_msr_parse(slcd->log, packet + SL_HEADER_SIZE, &msr, 1, 0) || !probedStream(msr, *s, *c)) {
        if (waited.elapsed() >= probeTimeout * 1000LL) {
          r = -2;
          break;
        }
        continue;
      }
      double rate = -1.0;
      c->sps = sl_msr_dsamprate(msr, &rate) != 0 ? rate : -1.0;
      break;
    }
    sl_msr_free(&msr);
    if (slcd->socket != -1)
      sl_disconnect(slcd);
    sl_freeslcd(slcd);
    return r;
  });

  if (res == kQueryEnded) {
    QApplication::restoreOverrideCursor();
    return;
  }
  if (res == -2) {
    QApplication::restoreOverrideCursor();
    showmess_g(this, timeoutText(serverAddress(server)), 1);
    return;
  }
  connectChanTable(false);
  if (row >= 0) {
    setSafeItem(IDC_CHAN, row, 4, c->sps > 0 ? QString::asprintf("%.2f", c->sps) : QStringLiteral("-"),
                QVariant(c->sps), false);
    if (static_cast<QEHeaderView*>(IDC_CHAN->horizontalHeader())->indexOfSCol(4) >= 0)
      customTabSort(IDC_CHAN);
  }
  connectChanTable(true);
  QApplication::restoreOverrideCursor();
}

void korblinDlg::getDataButton_clicked()
{
  if (!startJob() && krsets.autorun)
    gretcode = 1;
}

void korblinDlg::failCheck(const QString& text, QWidget* focus)
{
  if (!krsets.autorun) {
    showmess_g(this, text, 1);
    if (focus)
      focus->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Nobody is there to read a box or to close the window: the reason goes
  // to the log of whoever started the run, and the run ends by itself.
  printStderrLine(text);
  gretcode = 1;
  QTimer::singleShot(0, this, &QWidget::close);
}

namespace {

// Why the output folder cannot take the job's files; empty when it can. A
// file is made and removed there, so that the answer is the system's own
// (permissions, a read-only mount, a full inode table) before any server is
// asked for data.
QString folderProblem(const QString& dir)
{
  const QFileInfo info(dir);
  if (!info.exists() || !info.isDir())
    return outdir_missing + QStringLiteral(": ") + dir;
  QByteArray probe = QFile::encodeName(dir) + ".korblin_probe_XXXXXX";
  const int fd = mkstemp(probe.data());
  const int error = errno;
  if (fd < 0)
    return outdir_unwritable + QStringLiteral(": ") + dir + QStringLiteral(" (") + reasonText(error) + QLatin1Char(')');
  close(fd);
  unlink(probe.constData());
  return QString();
}

} // namespace

bool korblinDlg::startJob()
{
  // A termination signal came first: the program is closing, no job starts.
  if (terminating)
    return false;
  if (NumOfSelectedChan() < 1) {
    failCheck(no_chan_selected);
    return false;
  }
  StoreTimes();
  const double start = GetStartTime(), end = GetEndTime();
  dateTimeEdit* wrong = nullptr;
  if (!startTime->Validate() || start < 0)
    wrong = startTime;
  else if (!endTime->Validate() || end < 0 || !(start < end))
    wrong = endTime;
  if (wrong) {
    failCheck(wrong_time_int, wrong);
    return false;
  }

  GDT_params p;
  p.info = &nrtsinfo;
  p.server = cserv(-1);
  p.stop = nullptr;
  p.write_to = dest->currentIndex();
  p.msonems = krsets.msonems;
  p.fixst2 = krsets.fixst2;
  p.timebeg = krsets.timebeg;
  p.timeend = krsets.timeend;

  if (p.write_to == 1 || p.write_to == 2) {
    QString path;
    if (krsets.cmd_destspec) {
      path = krsets.destpath;
    } else if (krsets.autorun) {
      // A run from the global-settings option with file output but no
      // output argument: a file dialog would wait for a user who is not
      // there, so the run ends as if it had been cancelled.
      failCheck(no_output_file);
      return false;
    } else if (!chooseOutput(p.write_to, path)) {
      return false;
    }
    QString dir;
    splitOutputPath(p.write_to, path, dir, p.file);
    // A folder that cannot take the files is not remembered for the next
    // dialog either.
    const QString problem = folderProblem(dir);
    if (!problem.isEmpty()) {
      failCheck(problem);
      return false;
    }
    krsets.wfddir = dir;
    p.dir = krsets.wfddir;
  }

  korblinResults* results = new korblinResults(p, this, nullptr, false, Qt::WindowFlags());
  runningJob = results;
  results->exec();
  runningJob = nullptr;
  if (krsets.autorun || terminating)
    QTimer::singleShot(0, this, &QWidget::close);
  delete results;
  return true;
}

bool korblinDlg::chooseOutput(int kind, QString& path)
{
  QFileDialog dlg(this, choose_file, krsets.wfddir, kind == 1 ? wfdisc_files : mseed_files);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  localizeFileDialog(dlg);
  dlg.setDefaultSuffix(kind == 1 ? QStringLiteral("wfdisc") : QStringLiteral("mseed"));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return false;
  path = dlg.selectedFiles().first();
  return true;
}

void korblinDlg::splitOutputPath(int kind, const QString& path, QString& dir, QString& file)
{
  QString p = path;
  if (kind == 1 && !p.endsWith(QStringLiteral(".wfdisc"), Qt::CaseInsensitive))
    p += QStringLiteral(".wfdisc");
  else if (kind == 2 && p.endsWith(QStringLiteral(".mseed"), Qt::CaseInsensitive))
    p.chop(6);
  const int slash = p.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    dir = QStringLiteral("./");
    file = p;
  } else {
    dir = p.left(slash + 1);
    file = p.mid(slash + 1);
  }
}
