// The main window's server list, the description of the current server and
// the inventory query.
#include "korblinDlg.h"
#include "korblinDlg_texts.h"
#include "editSrvDlg.h"

#include "settings/krsets.h"
#include "settings/reasons.h"
#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "support/showmess.h"
#include "support/tablecells.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>

void korblinDlg::LoadServersList()
{
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), true);
  if (!ini.noError()) {
    tellUser(QStringLiteral("korblinDlg::LoadServersList(): ") + inirderror + QStringLiteral(":\n") + ini.getError(),
             1);
    return;
  }
  ini.beginGroup(QStringLiteral("IDA SERVERS"));
  int n = 1;
  QString address = ini.value(QStringLiteral("server1"), QString()).toString();
  while (!address.isEmpty()) {
    const QString key = QStringLiteral("server") + sysfmt.toString(n, 0);
    tnrts_server s;
    s.id = n;
    s.name = ini.value(key + QStringLiteral("_name"), QStringLiteral("")).toString();
    s.address = address;
    s.port = ini.value(key + QStringLiteral("_port"), DEFAULT_SERVER_PORT).toInt();
    s.protocol = ini.value(key + QStringLiteral("_protocol"), 0).toInt();
    if (findTabItem(servers, s, false) < 0)
      addTabRow(servers, s, false);
    ++n;
    address = ini.value(QStringLiteral("server") + sysfmt.toString(n, 0), QString()).toString();
  }
  ini.endGroup();
  customTabSort(servers);
}

tnrts_server korblinDlg::cserv(int row)
{
  if (row < 0)
    row = svs->currentIndex();
  if (row >= 0 && row < svs->count())
    return getSafeItem(servers, row);
  tnrts_server s;
  s.id = 1;
  s.name = QString::fromLatin1(DEFAULT_SERVER_HOST);
  s.address = QString::fromLatin1(DEFAULT_SERVER_HOST);
  s.port = DEFAULT_SERVER_PORT;
  s.protocol = 0;
  return s;
}

void korblinDlg::setSrvDescr(const tnrts_server& server)
{
  svsl1->setText(server.address);
  svsl2->setText(port_str + QStringLiteral(": ") + sysfmt.toString(server.port, 0));
  svsl3->setText(prot_str + QStringLiteral(": ") + nameProtocol(server.protocol));
}

bool korblinDlg::loadFromServ(tnrts_server* server)
{
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  const tnrts_server s = server ? *server : cserv(-1);
  nrtsinfo.failure.clear();
  const int res = waitForQuery(s, [this, &s] { return serverquery_g(&nrtsinfo, s); });
  if (res == kQueryEnded) {
    // The lists are as they were; so is the stored selection.
    QApplication::restoreOverrideCursor();
    return false;
  }
  const QString message = queryMessage(res, s, false);
  QApplication::restoreOverrideCursor();
  if (res == 1) {
    LoadStaList();
    srvinv = true;
    return true;
  }
  ClearStaChanList();
  srvinv = false;
  showmess_g(this, message, 1);
  return false;
}

QString korblinDlg::queryMessage(int res, const tnrts_server& server, bool times) const
{
  if (res == 1)
    return QString();
  if (res == 2)
    return timeoutText(serverAddress(server));
  // Every failure names the server it is about and, where the client gave
  // one, the reason; an ArcLink query that could not be sent says why.
  QString why = nrtsinfo.failure;
  if (why.isEmpty()) {
    why = serverAddress(server);
    if (res == 0 && server.protocol == 3) {
      if (krsets.aluser.isEmpty())
        why = withReason(why, aluser_empty);
      else if (!CNRTSINFO::arclinkLoginFits(krsets.aluser.toLatin1(), krsets.alpsw.toLatin1()))
        why = withReason(why, al_toolong);
    }
  }
  switch (res) {
  case 3:
    return withReason(load_confserv_incresp, why);
  case 4:
    return withReason(load_confserv_alst, why);
  case 5:
    return withReason(load_confserv_alenc, why);
  default:
    return withReason(times ? load_times_error : load_confserv_error, why);
  }
}

void korblinDlg::resetStaChan(int row)
{
  if (row < 0)
    row = svs->currentIndex();
  if (cursrvrow >= 0) {
    tnrts_server left = cserv(cursrvrow);
    if (krsets.indivbe)
      StoreTimes();
    saveServerState(left);
  }
  tnrts_server server = cserv(-1);
  // The description names the server being asked while it is asked, and
  // while a failure about it is on the screen.
  setSrvDescr(server);
  // An ended query leaves the previous server chosen, with its lists; it is
  // chosen again before the user is told, so that the box and the window
  // behind it speak of the same server.
  returnRow = cursrvrow != row ? cursrvrow : -1;
  const bool loaded = loadFromServ();
  returnRow = -1;
  if (queryEnded && cursrvrow >= 0 && cursrvrow != row)
    return;
  if (loaded) {
    nrtsinfo.LoadChannelListFromIni(false, false, &server, nullptr);
    LoadStaList();
    if (krsets.indivbe) {
      SetStartTime(krsets.timebeg);
      SetEndTime(krsets.timeend);
    }
  }
  cursrvrow = row;
}

void korblinDlg::returnToServer(int row)
{
  connectServerChoice(false);
  svs->setCurrentIndex(row);
  servers->setCurrentCell(row, 1);
  connectServerChoice(true);
  setSrvDescr(cserv(row));
}

void korblinDlg::saveServerState(tnrts_server& server)
{
  if (hasServerInventory()) {
    nrtsinfo.SaveChannelListToIni(&server, nullptr);
    return;
  }
  // After a failed query the inventory is empty: writing it would wipe the
  // selection stored for that server.
  if (!krsets.indivbe || krsets.cmd_times)
    return;
  QNSettings ini(getIniName(server, false), false);
  ini.setValue(QStringLiteral("-config-/timebeg"), krsets.timebeg);
  ini.setValue(QStringLiteral("-config-/timeend"), krsets.timeend);
}

void korblinDlg::queryButton_clicked()
{
  resetStaChan(-1);
}

void korblinDlg::svs_currentIndexChanged(int row)
{
  (void)row;
  if (svs->currentIndex() == cursrvrow)
    return;
  // The list the choice was made in goes before the query starts, so that
  // it is not left over the window while the server is asked.
  svs->hidePopup();
  resetStaChan(-1);
}

void korblinDlg::connectServerChoice(bool on)
{
  if (on)
    connect(svs, qOverload<int>(&QComboBox::currentIndexChanged), this, &korblinDlg::svs_currentIndexChanged,
            Qt::UniqueConnection);
  else
    disconnect(svs, qOverload<int>(&QComboBox::currentIndexChanged), this, &korblinDlg::svs_currentIndexChanged);
}

void korblinDlg::followServer(QTableWidgetItem* item)
{
  const int cur = svs->currentIndex();
  if (!item || (cur >= 0 && servers->item(cur, 0) == item))
    return;
  const int row = findTabItem(servers, 0, item);
  if (row < 0)
    return;
  connectServerChoice(false);
  svs->setCurrentIndex(row);
  connectServerChoice(true);
  cursrvrow = row;
}

void korblinDlg::selectServerRow(int row)
{
  servers->setCurrentCell(row, 1);
  if (svs->currentIndex() == row)
    svs_currentIndexChanged(row);
  else
    svs->setCurrentIndex(row);
}

void korblinDlg::editServ_clicked()
{
  editSrvDlg dlg(this, servers);
  dlg.resize(width() * 3 / 4, height() * 3 / 4);
  const bool copied = dlg.exec() == QDialog::Accepted && dlg.changed;
  QTableWidgetItem* current = svs->currentIndex() >= 0 ? servers->item(svs->currentIndex(), 0) : nullptr;
  if (copied) {
    // The copy replaces every row; the current server is found again below.
    connectServerChoice(false);
    copyTab2Tab(dlg.tab, servers, false, false, false, nullptr);
    connectServerChoice(true);
  }

  auto* from = qobject_cast<QEHeaderView*>(dlg.tab->horizontalHeader());
  auto* to = static_cast<QEHeaderView*>(servers->horizontalHeader());
  if (from) {
    QVector<tabsorting> keys;
    from->getSortColumns(keys);
    to->setSortColumns(keys);
  }
  customTabSort(servers);
  if (!copied)
    followServer(current);

  if (copied) {
    if (servers->rowCount() == 0) {
      cursrvrow = -1;
      connectServerChoice(false);
      const int row = addTabRow(servers, cserv(servers->rowCount()), false);
      connectServerChoice(true);
      selectServerRow(row);
    } else {
      const int row = findTabItem(servers, dlg.curserv, false);
      if (row < 0) {
        cursrvrow = -1;
        selectServerRow(0);
      } else {
        if (row != svs->currentIndex()) {
          connectServerChoice(false);
          svs->setCurrentIndex(row);
          servers->setCurrentCell(row, 1);
          connectServerChoice(true);
        }
        cursrvrow = row;
      }
    }
  }

  for (int c = 0; c < servers->columnCount() && c < dlg.tab->columnCount(); ++c)
    if (dlg.tab->columnWidth(c) >= 0)
      servers->setColumnWidth(c, dlg.tab->columnWidth(c));
  setSrvDescr(cserv(-1));
}

void korblinDlg::servers_beforeSorting()
{
  const int cur = svs->currentIndex();
  srvsortitem = cur >= 0 ? servers->item(cur, 0) : nullptr;
}

void korblinDlg::servers_afterSorting()
{
  followServer(srvsortitem);
}
