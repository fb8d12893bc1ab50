// The configuration dialog: five pages of the settings a user may change
// (General, KVR DB, Output 1, Output 2, ARCLINK). Built in code; every
// widget has an object name and a member of the same name. The dialog holds
// the edits in its widgets only; OK copies them into krsets and writes its
// keys of dremol.ini, Cancel leaves both as they were.
#ifndef APP_CONFIGDLG_H
#define APP_CONFIGDLG_H

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// State shared by the dialog's source files.
namespace cfgdlg {

// The language the dialog shows: 0 English, any other value Russian. The
// constructor sets it from krsets.lang, the language combo changes it, OK
// copies it back.
extern int glang1;

// Texts of messages, captions, tooltips and labels in the dialog's language;
// empty until the first languageChange().
extern QString iniwrerror;
extern QString utildir_cap;
extern QString datadir_cap;
extern QString odbcad_nsup;
extern QString dbs_nsup;
extern QString dbs_nsuph;
extern QString alchtim;
extern QString alchtim2;
extern QString sec_str;
extern QString min_str;
extern QString hr_str;
extern QString choose_dbf;
extern QString choose_dbf2;
extern QString run_odbcad;
extern QString src_odbc;
extern QString src_file;
extern QString src_db;
extern QString sf_mdb;
extern QString sf_sqlite;
extern QString sf_if;
extern QString sf_all;

// The database connection is the one the command line gave: a database
// argument with database output.
bool cmdConnection();

} // namespace cfgdlg

class configDlg : public QDialog
{
  Q_OBJECT

public:
  configDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
            Qt::WindowFlags flags = Qt::WindowFlags());
  ~configDlg() override;

  // Fills the type combo with the ten database types, or retitles them in
  // the dialog's language, keeping the chosen one.
  void setDBSlist();
  // Called by OK only: writes the dialog's keys into dremol.ini.
  void SaveParams();

  QTabWidget* pg = nullptr;
  QCheckBox* useglobalini = nullptr;
  QLabel* dbover_l = nullptr;
  QLabel* dbtype_l = nullptr;
  QLabel* dbtype_u = nullptr;
  QLabel* dbhost_l = nullptr;
  QLabel* dbport_l = nullptr;
  QLabel* dbsrc_l = nullptr;
  QLabel* dbusr_l = nullptr;
  QLabel* dbpsw_l = nullptr;
  QLabel* kvrdatadir_l = nullptr;
  QPushButton* dbtype_h = nullptr;
  QComboBox* dbtype = nullptr;
  QLineEdit* dbhost = nullptr;
  QSpinBox* dbport = nullptr;
  QComboBox* dbsrc_cb = nullptr;
  QLineEdit* dbsrc_le = nullptr;
  QLineEdit* dbusr = nullptr;
  QLineEdit* dbpsw = nullptr;
  QLineEdit* kvrdatadir = nullptr;
  QCheckBox* usetend = nullptr;
  QGroupBox* GroupBox0 = nullptr;
  QLabel* langLabel = nullptr;
  QComboBox* chlang = nullptr;
  QGroupBox* buttonGroup1 = nullptr;
  QRadioButton* INTELBYTEORDER = nullptr;
  QRadioButton* SPARCBYTEORDER = nullptr;
  QGroupBox* buttonGroup2 = nullptr;
  QRadioButton* TIMEFORMAT1 = nullptr;
  QRadioButton* TIMEFORMAT2 = nullptr;
  QRadioButton* TIMEFORMAT3 = nullptr;
  QRadioButton* TIMEFORMAT4 = nullptr;
  QRadioButton* TIMEFORMAT5 = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCANCEL = nullptr;
  QCheckBox* indiv_be = nullptr;
  QGroupBox* buttonGroup3 = nullptr;
  QRadioButton* rb1 = nullptr;
  QRadioButton* rb2 = nullptr;
  QRadioButton* rb3 = nullptr;
  QLineEdit* utildir1 = nullptr;
  QPushButton* utildirbtn = nullptr;
  QPushButton* srcupdbtn = nullptr;
  QPushButton* srcmanbtn = nullptr;
  QPushButton* datadirbtn = nullptr;
  QGroupBox* cssGroup1 = nullptr;
  QGroupBox* cssGroup2 = nullptr;
  QCheckBox* cssstaucase = nullptr;
  QCheckBox* csschaucase = nullptr;
  QLabel* lddatefmtlab = nullptr;
  QComboBox* lddatefmt = nullptr;
  QComboBox* wfdfmt = nullptr;
  QLabel* wfdfmtlab = nullptr;
  QLabel* wfdfmtlab2 = nullptr;
  QGroupBox* msGroup = nullptr;
  QCheckBox* msonems = nullptr;
  QLabel* msenclab = nullptr;
  QComboBox* msenc = nullptr;
  QCheckBox* fixst2 = nullptr;
  QLabel* aluserlab = nullptr;
  QLineEdit* aluser = nullptr;
  QLabel* alpswlab = nullptr;
  QLineEdit* alpsw = nullptr;
  QLabel* alyear1lab = nullptr;
  QSpinBox* alyear1 = nullptr;
  QLabel* alyear2lab = nullptr;
  QSpinBox* alyear2 = nullptr;
  QCheckBox* aly2now = nullptr;
  QLabel* alchperiodlab = nullptr;
  QSpinBox* alchperiod = nullptr;
  QLabel* alchtimeslab = nullptr;
  QSpinBox* alchtimes = nullptr;
  // Message-box titles: 0 Information, 1 Warning, 2 Error, 3 Question.
  QString mbtitles[4];
  // Per DBMS code 0..9: a Qt SQL driver for that type is installed.
  bool dbavail[10] = {};
  QStringList drivers;
  // The ArcLink user and password came with the command line's job.
  bool alcmdline = false;

public slots:
  virtual void languageChange();
  void chlang_currentIndexChanged(int index);
  void ButtonOK_clicked();
  void dbtype_h_clicked();
  void utildirbtn_clicked();
  void srcupdbtn_clicked();
  void srcmanbtn_clicked();
  void datadirbtn_clicked();
  void rb12_toggled(bool checked);
  void rb3_toggled(bool checked);
  void dbsrc_cb_currentIndexChanged(int row);
  void useglobalini_stateChanged(int state);
  void alyear1_valChanged(int i);
  void aly2now_stateChanged(int state);
  void altt_valChanged(int i);
  void dbtype_cichanged(int index);

private:
  void buildWidgets();
  void greyCommandLine();
  // The nineteen widgets that follow "Use global KVR.INI".
  QList<QWidget*> connectionWidgets() const;
  // A message box through the program's message function, titled in the
  // dialog's language rather than the main window's.
  int message(const QString& text, int kind);
};

#endif
