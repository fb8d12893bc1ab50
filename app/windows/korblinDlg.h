// app/windows: the main window, the results window, the configuration
// dialog, the server-list editor, the wildcard dialog, the date-time field
// and the window geometry; the top layer, which nothing else includes.
//
// The program's main window: the server choice and query, the station and
// channel tables with their selection, the time window, the output choice
// and the start of a retrieval. Built in code; every widget has an object
// name and a member of the same name.
#ifndef APP_KORBLINDLG_H
#define APP_KORBLINDLG_H

#include "inventory/nrtsinfo.h"
#include "settings/servers.h"
#include "support/qetable.h"

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class dateTimeEdit;
class korblinResults;

class korblinDlg : public QMainWindow
{
  Q_OBJECT

public:
  explicit korblinDlg(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());
  ~korblinDlg() override;

  // The inventory query that the window runs; tests put a stand-in here so
  // that no network is touched. The default asks the inventory itself.
  typedef int (*serverquery_t)(CNRTSINFO* info, const tnrts_server& server);
  static serverquery_t serverquery_g;
  static int defaultServerQuery(CNRTSINFO* info, const tnrts_server& server);

  // Settings file (dremol.ini) and command line.
  void LoadParams(tnrts_server& server, QStringList& stations);
  void SaveParams();
  // The command line's complete job and output options, before the file.
  void LoadCmdParams(tnrts_server& server, QStringList& stations);
  // A single-setting override of the command line for a key of "-config-":
  // true (with krsets set) when the command line gives it.
  bool cmdOverride(const QString& key);

  // Server list and server choice.
  void LoadServersList();
  tnrts_server cserv(int row = -1);
  void setSrvDescr(const tnrts_server& server);
  bool loadFromServ(tnrts_server* server = nullptr);
  void resetStaChan(int row);

  // Station and channel tables.
  void LoadStaList();
  void ClearChanList();
  void ClearStaChanList();
  void LoadChanList(const QString& station, const QString& net);
  void RemoveChanList(const QString& station, const QString& net);
  void addChanToTab(const QString& station, const QString& net, CNRTSCHANINFO* chan, int row);
  void SetChanDrawState(const QString& station, const QString& net, const QString& chan, const QString& lcode,
                        bool selected);
  void SetStationCheck(CNRTSSTAINFO* station);
  int LookupChannel(const QString& station, const QString& net, const QString& chan, const QString& lcode);
  void cntStaChan(bool stations);
  int NumOfSelectedChan();
  bool bHasSelectedChan(CNRTSSTAINFO* station);
  void setNonet();
  void setSelWC(bool select);

  // Time window.
  void SetStartTime(double t);
  void SetEndTime(double t);
  double GetStartTime();
  double GetEndTime();
  // The fields into krsets timebeg and timeend, each only when it reads as
  // a real date and time.
  void StoreTimes();
  void SetTime();
  void UpdateTimeInChanList();

  // Geometry and sort orders.
  void LoadWindow();
  QString getSorting(QTableWidget* table);
  void setSorting(QString& text, QVector<tabsorting>& keys);

  CNRTSINFO nrtsinfo;
  int normx = -1000000;
  int normy = -1000000;
  int normw = -1000000;
  int normh = -1000000;
  int normscreen = -1;
  quint8 nonet = false;
  QPixmap pxlogo, pxunselectallsta, pxselectallsta, pxselect, pxfilter, pxclear, pxgetdata, pxconfig, pxexit,
      pxquery, pxquerytime, pxflag, pxblank;
  QList<int> chanwidths;
  QList<int> servwidths;
  QString ch_mask;
  QString sh_mask;
  int cursrvrow = -1;
  QVector<tabsorting> chan_sort, serv_sort, sta_sort;
  QTableWidgetItem* srvsortitem = nullptr;

  QWidget* centralWidget_ = nullptr;
  QVBoxLayout* VLayout0 = nullptr;
  QHBoxLayout* HLayout1 = nullptr;
  QVBoxLayout* VLayout3 = nullptr;
  QHBoxLayout* HLayout2 = nullptr;
  QETableWidget* servers = nullptr;
  QGroupBox* groupBox1 = nullptr;
  QVBoxLayout* VLayoutSta = nullptr;
  QETableWidget* IDC_STA = nullptr;
  QPushButton* SelectAllStaButton = nullptr;
  QPushButton* UnSelectAllStaButton = nullptr;
  QGroupBox* groupBox2 = nullptr;
  QVBoxLayout* VLayoutStaChan = nullptr;
  QETableWidget* IDC_CHAN = nullptr;
  QHBoxLayout* HStaChanButtonLayout = nullptr;
  QPushButton* selectWildButton = nullptr;
  QPushButton* showWildButton = nullptr;
  QPushButton* resetButton3 = nullptr;
  QPushButton* queryTimeButton = nullptr;
  QGroupBox* groupBox4 = nullptr;
  QHBoxLayout* HButtonLayout0 = nullptr;
  QPushButton* configButton = nullptr;
  QPushButton* exitButton = nullptr;
  QGroupBox* groupBox3 = nullptr;
  QGridLayout* VLayoutTimeDate = nullptr;
  QLabel* timeFormattextLabel = nullptr;
  QLabel* startTimeLabel = nullptr;
  dateTimeEdit* startTime = nullptr;
  QLabel* endTimeLabel = nullptr;
  dateTimeEdit* endTime = nullptr;
  QLabel* destLabel = nullptr;
  QComboBox* dest = nullptr;
  QPushButton* getDataButton = nullptr;
  QWidget* servLeft = nullptr;
  QGridLayout* slLO = nullptr;
  QPushButton* editServ = nullptr;
  QWidget* servpan = nullptr;
  QGridLayout* spLO = nullptr;
  QComboBox* svs = nullptr;
  QLabel* svsl1 = nullptr;
  QLabel* svsl2 = nullptr;
  QLabel* svsl3 = nullptr;
  QPushButton* queryButton = nullptr;

public slots:
  void OnClickStaListTableItem(int row, int col);
  void getDataButton_clicked();

protected slots:
  virtual void languageChange();
  void exitButton_clicked();
  void queryButton_clicked();
  void svs_currentIndexChanged(int row);
  void OnClickChanListTableItem(int row, int col);
  void queryTimeButton_clicked();
  void resetButton_clicked();
  void configButton_clicked();
  void SelectAllStaButton_clicked();
  void UnSelectAllStaButton_clicked();
  void selectWildButton_clicked();
  void showWildButton_clicked();
  void OnDblClickChanListTableItem(int row, int col);
  void editServ_clicked();
  void IDC_CHAN_mouseRClick(int row, int col);
  void servers_beforeSorting();
  void servers_afterSorting();
  void IDC_STA_beforeSorting();
  void IDC_STA_afterSorting();
  void IDC_CHAN_beforeSorting();
  void IDC_CHAN_afterSorting();

protected:
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

  // --- Server choice, tables, probe, Get data and the command line ------
public:
  // The command line's job, output kind, output and automatic-run flag into
  // krsets; server and stations get the job's server and station list.
  static void readCmdLine(tnrts_server& server, QStringList& stations);
  // The output path of a file job split into folder (ending in '/') and
  // file name, with the suffix of the output kind (1 wfdisc, 2 Mini-SEED).
  static void splitOutputPath(int kind, const QString& path, QString& dir, QString& file);
  // Seconds without progress before the sample-rate probe gives up.
  static int probeTimeout;

  // A message for the user: a box, or in an automatic run, which nobody
  // watches, one line on standard error.
  int tellUser(const QString& text, int kind);
  // A termination signal (SIGTERM, SIGINT, SIGHUP): a running job ends as
  // "Break / Stop" ends it, then the program closes.
  void terminateBySignal(int sig);

  // True while nrtsinfo holds the inventory of the server at cursrvrow;
  // false after a failed query, whose empty inventory must not be saved
  // over that server's stored selection.
  bool srvinv = true;
  // Whether leaving the current server may store the inventory into its
  // own file: it came from that server and is not empty (an empty one is
  // what a failed query leaves, also in the last inventory of dremol.ini).
  bool hasServerInventory() const { return srvinv && !nrtsinfo.stations.isEmpty(); }
  // Stores the selection (and with per-server time windows krsets' window)
  // into the server's own file; without an inventory of that server only
  // the time window, so that the stored selection survives.
  void saveServerState(tnrts_server& server);

protected:
  void connectServerChoice(bool on);
  // Keeps the server whose column-0 item is item current after a sort,
  // without a change of server.
  void followServer(QTableWidgetItem* item);
  // Makes row current through the ordinary change of server.
  void selectServerRow(int row);
  CNRTSCHANINFO* chanOfRow(int row);
  void probeRate(CNRTSSTAINFO* station, CNRTSCHANINFO* chan, int row);
  // Get data up to the results window; false when no retrieval started.
  bool startJob();
  bool chooseOutput(int kind, QString& path);
  // A failed check of "Get data": the message, and in an automatic run the
  // exit code 1 and the end of the program instead of a box.
  void failCheck(const QString& text, QWidget* focus = nullptr);
  // Runs a query of server off the GUI thread and waits for it with the
  // window repainting, the status bar saying that Esc ends it; other user
  // input is ignored until the query is over. Esc, or closing the window (which
  // then closes), ends the query: the inventory and the lists return to
  // what they were before it, the user is told, and the result is
  // kQueryEnded.
  int waitForQuery(const tnrts_server& server, const std::function<int()>& query);
  // The message of a query's result code (empty for success): of the
  // server query, or with times of "Update times".
  QString queryMessage(int res, const tnrts_server& server, bool times) const;
  static constexpr int kQueryEnded = -1000;
  // Set by waitForQuery: whether the last query was ended by the user.
  bool queryEnded = false;
  // The row of the server a change of server left while the new one is
  // asked, -1 otherwise: an ended query chooses it again.
  int returnRow = -1;
  void returnToServer(int row);
  // Ends the query that runs, as Esc does.
  void endQuery();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // -------------------------------------------------------------------------

private:
  void buildWidgets();
  // The window's place and size follow its contents: on the screen with
  // its frame when its minimum grows, wide enough for the channel table's
  // columns while the program chooses its width.
  void watchGeometry();
  void keepMinimumOnScreen();
  void showAllColumns();
  // Whether the program still chooses the window's width: no width was
  // stored and the user has not changed the one the program gave it.
  bool programSizesWidth() const { return autoWidth >= 0 && autoWidth == width(); }
  bool placeable() const;
  // The window's own area fitted into its screen's available area, with at
  // least minWidth (at most the area's width less the frame).
  void fitPlace(int width, int minWidth);
  void chooseStartServer(tnrts_server& server);
  void connectStaTable(bool on);
  void connectChanTable(bool on);

  korblinResults* runningJob = nullptr;  // the results window while its job runs
  bool querying = false;                 // a server query is being waited for
  CNRTSSTOP queryStop;                   // ends the query that runs
  bool closeAfterQuery = false;          // the window was closed during a query
  int pendingSignal = 0;                 // a termination signal met during a query
  bool terminating = false;

  QSize shownMinimum;           // the window's minimum size when last looked at
  int autoWidth = -1;           // the width the program gave the window, -1: none
  bool autoWidthPending = false;  // set by LoadWindow: taken at the first show
  bool columnsCheckPending = false;
};

// The main window of the process, set at the start of its construction.
extern korblinDlg* mainf;
// The style's scroll-bar width, set by the main window's constructor.
extern int sbarwidth;

#endif
