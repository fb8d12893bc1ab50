// The server-list editor: order number, name, address, port and protocol
// of every server, on a copy of the main window's servers table. The order
// number names each server's own settings file, so renumbering and removing
// servers move those files; the moves are planned while the dialog is open
// and carried out when it is closed with OK, so Cancel leaves every file as
// it was.
#ifndef APP_EDITSRVDLG_H
#define APP_EDITSRVDLG_H

#include "settings/servers.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QVector>

class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

class editSrvDlg : public QDialog
{
  Q_OBJECT

public:
  editSrvDlg(QWidget* parent, QTableWidget* source);
  ~editSrvDlg() override;

  int findFreeInd();
  // Plans the exchange of two per-server files (f1 first, as a rename
  // through f1 + ".tmp").
  void exchangeInis(int first, int second);
  void checkInd(int row);
  // Writes the group "IDA SERVERS" of dremol.ini; false (and the user told)
  // when the file exists but cannot be read, so nothing is written over it,
  // or when the new file cannot be written.
  bool SaveServersList();
  // Carries out the planned renames and deletions; every failure is shown.
  void runFileOps();
  // Whether every row's port is a number from 1 to 65535; the first row
  // that has none is named to the user and its port cell made current.
  bool portsValid();

  QLabel* lab = nullptr;
  QTableWidget* tab = nullptr;
  QTableWidget* srctab = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCANCEL = nullptr;
  QPushButton* addSButton = nullptr;
  QPushButton* delSButton = nullptr;
  QPushButton* upButton = nullptr;
  QPushButton* downButton = nullptr;
  QPushButton* fstButton = nullptr;
  QPushButton* lstButton = nullptr;
  tnrts_server curserv;
  quint8 changed = false;
  int oldind = -1;
  QPixmap upPixmap, downPixmap, fstPixmap, lstPixmap;

  // A planned file operation: exchange the files of two numbers, or
  // delete the file of one (second -1).
  struct tfileop {
    int first;
    int second;
  };
  QVector<tfileop> fileops;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

protected slots:
  virtual void languageChange();
  void ButtonOK_clicked();
  void cb_changed(int ind);
  void addSButton_clicked();
  void delSButton_clicked();
  void tab_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
  void tab_cellChanged(int row, int column);
  void up_clicked();
  void down_clicked();
  void fst_clicked();
  void lst_clicked();

private:
  bool sorting = false;
  void moveTo(int target);
  void recordOldind();
  // The protocol column wide enough for the cell's combo box.
  void fitProtocolColumn();
  QString iniName(int number) const;
  bool doExchange(const QString& f1, const QString& f2);
};

#endif
