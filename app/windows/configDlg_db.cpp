// The configuration dialog's database page: the ten database types and
// their availability, the fields that follow the chosen type and "Use global
// KVR.INI", the ODBC source list, and the file and folder choosers.
#include "configDlg.h"

#include "support/qtlanguage.h"
#include "support/query.h"
#include "support/showmess.h"
#include "wingeom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace cfgdlg;

namespace {

// Entry texts by DBMS code; the same in both languages.
const char* const dbTypeNames[10] = {"ODBC",     "SQLite v3", "MySQL / MariaDB",      "PostgreSQL", "Oracle",
                                     "Sybase",   "SQLite v2", "Interbase / Firebird", "IBM DB 2",   "MS Access MDB"};

bool isSeparator(const QString& entry)
{
  return entry.startsWith(QLatin1String("--- "));
}

} // namespace

void configDlg::setDBSlist()
{
  const int current = dbtype->currentIndex();
  const bool filled = dbtype->count() > 0;
  const QString suffix = glang1 == 0 ? QStringLiteral(" --- (unavailable)") : QString::fromUtf8(" --- (недоступно)");
  for (int i = 0; i < 10; ++i) {
    QString text = QLatin1String(dbTypeNames[i]);
    if (!dbavail[i])
      text += suffix;
    if (filled)
      dbtype->setItemText(i, text);
    else
      dbtype->addItem(text);
  }
  // A stored type outside the list stays without a current entry.
  dbtype->setCurrentIndex(filled ? current : 0);
}

void configDlg::dbtype_cichanged(int index)
{
  dbtype_u->setVisible(dbtype->itemText(index).contains(QLatin1String("---")));
  const bool locked = cmdConnection() || useglobalini->isChecked();

  bool list = false, update = false, chooser = false, hostport = true;
  QString label = src_db;
  QString tip;
  switch (index) {
  case 0:
    list = update = chooser = true;
    hostport = false;
    label = src_odbc;
    tip = run_odbcad;
    break;
  case 1:
  case 6:
  case 9:
    chooser = true;
    hostport = false;
    label = src_file;
    tip = choose_dbf2;
    break;
  case 7:
    chooser = true;
    tip = choose_dbf2;
    break;
  default:
    break;
  }
  dbsrc_cb->setVisible(list);
  dbsrc_le->setVisible(!list);
  srcupdbtn->setVisible(update);
  srcmanbtn->setVisible(chooser);
  if (chooser)
    srcmanbtn->setToolTip(tip);
  dbsrc_l->setText(label);
  if (!locked) {
    for (QWidget* w : {static_cast<QWidget*>(dbhost_l), static_cast<QWidget*>(dbhost),
                       static_cast<QWidget*>(dbport_l), static_cast<QWidget*>(dbport)})
      w->setEnabled(hostport);
  }
}

void configDlg::useglobalini_stateChanged(int state)
{
  // A connection given on the command line is neither saved nor edited here,
  // so its fields stay disabled whatever the box says.
  const bool enable = state == Qt::Unchecked && !cmdConnection();
  for (QWidget* w : connectionWidgets())
    w->setEnabled(enable);
  if (state == Qt::Unchecked)
    dbtype_cichanged(dbtype->currentIndex());
}

void configDlg::srcupdbtn_clicked()
{
  const QString current = dbsrc_cb->currentText();
  dbsrc_cb->clear();
  QStringList list;
  readodbc_dsns(&list);
  dbsrc_cb->addItems(list);
  dbsrc_cb->setCurrentIndex(qMax(0, list.indexOf(current)));
  // Entry 0 may already have been current, without a change signal.
  dbsrc_cb_currentIndexChanged(dbsrc_cb->currentIndex());
}

void configDlg::dbsrc_cb_currentIndexChanged(int row)
{
  if (row < 0)
    return;
  if (row + 1 < dbsrc_cb->count() && isSeparator(dbsrc_cb->itemText(row)))
    dbsrc_cb->setCurrentIndex(row + 1);
}

void configDlg::srcmanbtn_clicked()
{
  const int type = dbtype->currentIndex();
  if (type == 0) {
    message(odbcad_nsup, 3);
    return;
  }
  if (type != 1 && type != 6 && type != 7 && type != 9)
    return;
  const QString file = dbsrc_le->text();
  const QString folder = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
  QString filter;
  if (type == 9)
    filter = sf_mdb + QStringLiteral(" (*.mdb *.accdb)");
  else if (type == 7)
    filter = sf_if + QStringLiteral(" (*.gdb *.fdb)");
  else
    filter = sf_sqlite + QStringLiteral(" (*.db *.sqlite *.db3 *.sqlite3)");
  filter += QStringLiteral(";;") + sf_all + QStringLiteral(" (*.*)");

  QFileDialog dialog(this, choose_dbf, folder, filter);
  dialog.setObjectName(QStringLiteral("choose_dbf"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  localizeFileDialog(dialog);
  if (!file.isEmpty())
    dialog.selectFile(file);
  // A name that does not exist yet names a new database file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted)
    return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty())
    dbsrc_le->setText(QDir::fromNativeSeparators(chosen.first()));
}

void configDlg::datadirbtn_clicked()
{
  QString folder = kvrdatadir->text();
  if (getDirOpen(this, datadir_cap, folder, false))
    kvrdatadir->setText(folder);
}

void configDlg::dbtype_h_clicked()
{
  message(dbs_nsuph, 3);
}
