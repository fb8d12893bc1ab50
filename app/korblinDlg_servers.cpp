// The main window's server list, the description of the current server and
// the inventory query.
#include "korblinDlg.h"
#include "korblinDlg_texts.h"

#include "krsets.h"
#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "support/showmess.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>

void korblinDlg::LoadServersList()
{
  // An unreadable file is reported and leaves the server list as it was.
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), true);
  if (!ini.noError()) {
    showmess_g(this, QStringLiteral("korblinDlg::LoadServersList(): ") + inirderror + QStringLiteral(":\n") +
                         ini.getError(),
               1);
    return;
  }
  ini.beginGroup(QStringLiteral("IDA SERVERS"));
  int n = 1;
  QString address = ini.value(QStringLiteral("server1"), QString()).toString();
  // Entries are numbered from 1 without gaps, and the first empty address ends the list: with
  // server1, server2 and server4 present, server4 is not read.
  while (!address.isEmpty()) {
    const QString key = QStringLiteral("server") + sysfmt.toString(n, 0);
    tnrts_server s;
    s.id = n;
    s.name = ini.value(key + QStringLiteral("_name"), QStringLiteral("")).toString();
    s.address = address;
    s.port = ini.value(key + QStringLiteral("_port"), DEFAULT_SERVER_PORT).toInt();
    s.protocol = ini.value(key + QStringLiteral("_protocol"), 0).toInt();
    // A server already in the table is not added twice, but n still advances, so the ids keep the
    // numbers of the file and may skip some.
    if (findTabItem(servers, s, false) < 0)
      addTabRow(servers, s, false);
    ++n;
    address = ini.value(QStringLiteral("server") + sysfmt.toString(n, 0), QString()).toString();
  }
  ini.endGroup();
  customTabSort(servers);
}

// A negative row stands for the current choice in the combo box. If that gives no valid row
// either, as with an empty list, the built-in default server is returned, so the caller gets a
// filled record in each case.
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
  // Works on a copy of the given server, or of the current one when the pointer is null.
  const tnrts_server s = server ? *server : cserv(-1);
  const int res = serverquery_g(&nrtsinfo, s);
  QString message;
  switch (res) {
  case 1:
    break;
  case 2:
    message = krsets.txt_timeout;
    break;
  case 3:
    message = load_confserv_incresp;
    break;
  case 4:
    message = load_confserv_alst;
    break;
  case 5:
    message = load_confserv_alenc;
    break;
  default:
    message = load_confserv_error;
  }
  // The wait cursor is an application-wide override and has to be taken off before the message is
  // shown, or it would cover the message box too.
  QApplication::restoreOverrideCursor();
  if (res == 1) {
    LoadStaList();
    return true;
  }
  // After a failed query the station and channel lists are emptied, so they do not go on showing
  // the previous server's stations beside the error.
  ClearStaChanList();
  showmess_g(this, message, 1);
  return false;
}

void korblinDlg::resetStaChan(int row)
{
  (void)row;
}

void korblinDlg::queryButton_clicked() {}

void korblinDlg::svs_currentIndexChanged(int row)
{
  (void)row;
}

void korblinDlg::editServ_clicked() {}

void korblinDlg::servers_beforeSorting() {}

void korblinDlg::servers_afterSorting() {}
