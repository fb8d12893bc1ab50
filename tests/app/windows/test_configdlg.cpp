// The configuration dialog, offscreen: construction from krsets, texts and
// the live language switch, the database types and fields, the greying of
// what the command line fixed, OK with its keys of dremol.ini, and Cancel.
#include "windows/configDlg.h"
#include "../../common/file_dialog.h"
#include "../../common/qt_print.h"

#include "settings/krsets.h"
#include "support/runparams.h"
#include "support/showmess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The captions are copied when the box is raised, because the dialog changes the program-wide ones
// only for the time of its own boxes.
struct Shown {
  QString text;
  int kind;
  QString infoTitle;  // the information caption while the box was up
  QString errorTitle; // the error caption
};
// Filled by recordMessage and emptied by reset, so its size counts the boxes since the last reset.
QList<Shown> shown;

// Takes the place of the real message box through showmess_g. It returns at once, so a click that
// raises a box does not block the test.
int recordMessage(QWidget*, QString text, int kind)
{
  shown.append({text, kind, _mb_istr, _mb_estr});
  return 0;
}

QString u(const char* s)
{
  return QString::fromUtf8(s);
}

// The value of a key in a group of an INI text, read line by line; a null
// text when the key is not there.
QString keyIn(const QByteArray& file, const QString& group, const QString& key)
{
  // Group names are compared without regard to case, keys exactly. If a key occurs twice in the
  // group, the later value wins.
  QString current;
  QString found;
  for (const QString& line : QString::fromLatin1(file).split('\n')) {
    if (line.startsWith('[') && line.endsWith(']'))
      current = line.mid(1, line.size() - 2);
    else if (current.compare(group, Qt::CaseInsensitive) == 0 && line.startsWith(key + "="))
      found = line.mid(key.size() + 1);
  }
  // Qt compares a null text as equal to an empty one, so an expected "" is also met when the key
  // is missing.
  return found;
}

// Runs check on the modal dialog that the call after it opens, then closes
// that dialog (accepting it when check says so).
void onModal(std::function<bool(QWidget*)> check, int tries = 0)
{
  // Must be called before the click that opens the dialog: the click returns only once the dialog
  // is closed, and the timer fires inside the dialog's own event loop. The first try comes at
  // once, later ones every 20 ms.
  QTimer::singleShot(tries ? 20 : 0, [check, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      if (tries < 250)
        onModal(check, tries + 1);
      // Gives up after 250 repeats, about 5 s, without failing the test by itself; the values
      // check should have collected then stay unset.
      return;
    }
    auto* d = qobject_cast<QDialog*>(w);
    // Runs while the dialog is still open, so check can read its state and type into it before it
    // is closed.
    const bool ok = check(w);
    if (d) {
      if (ok)
        QMetaObject::invokeMethod(d, "accept");
      else
        d->reject();
    }
  });
}

// Gives every test its own folder for dremol.ini and the ODBC lists, records message boxes and
// puts the replaced globals back. A test sets krsets and the files first, then builds the dialog,
// which reads them on construction.
class ConfigDlgTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    // Saved before reset points both variables into the temporary folder.
    oldHome = qgetenv("HOME");
    oldSysIni = qgetenv("ODBCSYSINI");
    oldShow = showmess_g;
    showmess_g = recordMessage;
    reset();
  }

  void TearDown() override
  {
    showmess_g = oldShow;
    qputenv("HOME", oldHome);
    // A null value means the variable was not set at all. It is then removed again, because
    // setting it to an empty text would not be the same state.
    oldSysIni.isNull() ? qunsetenv("ODBCSYSINI") : qputenv("ODBCSYSINI", oldSysIni);
  }

  // Built-in settings, no command line, no messages yet.
  void reset()
  {
    // Comes first, since the lines after it replace some of the built-in values. Besides SetUp, a
    // test with several command lines calls reset for each of them, so that parameters and flags
    // do not carry over.
    initkrsets();
    krsets.codec1251 = QTextCodec::codecForName("windows-1251");
    krsets.codecutf8 = QTextCodec::codecForName("UTF-8");
    krsets.appdir = dir.path() + "/";
    krsets.inidir = krsets.appdir;
    krsets.lang = 0;
    krsets.useglobalini = false;
    // Fixed years, so that the expected texts and file contents do not depend on the day of the
    // run.
    krsets.alyear1 = 2000;
    krsets.alyear2 = 2010;
    // The ODBC source lists: the user's in the home folder, the system's
    // in a folder of its own (none there).
    QDir().mkpath(dir.path() + "/home");
    qputenv("HOME", QFile::encodeName(dir.path() + "/home"));
    // ODBCINI can name another list of the user's sources, which would then count instead of the
    // one in the home folder.
    qunsetenv("ODBCINI");
    qputenv("ODBCSYSINI", QFile::encodeName(dir.path() + "/sys"));
    shown.clear();
  }

  // The command line of the run, as the main window parses it.
  void args(const QStringList& list)
  {
    // Fills only krsets.runparams. Flags such as cmd_ugi and cmd_destspec are not derived here, so
    // a test that needs them sets them itself.
    getrunparams(krsets.runparams, QStringList{"korblin_Qt"} + list);
  }

  // The name is relative to the temporary folder and its parent folder must exist already. A
  // failed open ends only this helper, not the test that called it.
  void writeFile(const QString& name, const QByteArray& text)
  {
    QFile f(dir.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  // Gives an empty text when the file is missing or cannot be read.
  QByteArray ini() const
  {
    QFile f(dir.path() + "/dremol.ini");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  void odbcSources(const QByteArray& text) { writeFile("home/.odbc.ini", text); }

  // The dialog takes its values from krsets as they are now; later changes to krsets need a new
  // one. In "d = make()" the new dialog is built before the old one is destroyed.
  std::unique_ptr<configDlg> make() { return std::make_unique<configDlg>(nullptr, nullptr, true); }

  QTemporaryDir dir;
  QByteArray oldHome, oldSysIni;
  showmess_t oldShow = nullptr;
};

// Only 0 means English; any other number gives Russian texts. The combo has entries for 0 and 1
// alone, so 5 and -1 leave it without a current entry.
TEST_F(ConfigDlgTest, OpensInTheStoredLanguage)
{
  const QString app = QCoreApplication::applicationName();
  struct Case {
    int lang;
    bool russian;
    int combo; // current entry of the language combo
  } cases[] = {{0, false, 0}, {1, true, 1}, {5, true, -1}, {-1, true, -1}};
  for (const Case& c : cases) {
    krsets.lang = c.lang;
    auto d = make();
    const std::string what = "lang " + std::to_string(c.lang);
    EXPECT_EQ(d->chlang->count(), 2) << what;
    EXPECT_EQ(d->chlang->currentIndex(), c.combo) << what;
    // The dialog's own language number follows the combo, so it is -1 for a stored number outside
    // the list, even though the texts are Russian.
    EXPECT_EQ(cfgdlg::glang1, c.combo) << what;
    EXPECT_EQ(d->windowTitle(), c.russian ? u("Настройки ") + app : app + " configuration") << what;
    EXPECT_EQ(d->pg->tabText(0), c.russian ? u("Общие") : "General") << what;
    EXPECT_EQ(d->pg->tabText(4), "ARCLINK") << what;
    EXPECT_EQ(d->chlang->itemText(1), c.russian ? u("Русский (Russian)") : "Russian (русский)") << what;
    EXPECT_EQ(d->dbsrc_l->text(), c.russian ? u("ODBC-источник") : "ODBC source") << what;
    EXPECT_EQ(d->dbport_l->text(), c.russian ? u("Порт сервера") : "Server's port") << what;
    // The total is the period times the number of checks: 5 s times 10 gives 50 s.
    EXPECT_EQ(d->alchtimeslab->text(),
              c.russian ? u("Проверить ... раз (всего в течение 50 сек.)") : "Check ... times (for 50 sec. in total)")
        << what;
    EXPECT_EQ(d->mbtitles[2], c.russian ? u("Ошибка") : "Error") << what;
    EXPECT_EQ(krsets.lang, c.lang) << "krsets stays as it was";
  }
}

// The values differ from the built-in ones where possible, so a widget that was never loaded shows
// up.
TEST_F(ConfigDlgTest, LoadsEveryWidgetFromTheSettings)
{
  krsets.indivbe = 1;
  krsets.timeformat = 3;
  krsets.outputbyteorder = 1;
  krsets.utildirtype = 2;
  krsets.utildir = "/opt/duvo/";
  krsets.cssstuc = 1;
  krsets.lddatefmt = 1;
  krsets.wfdfmt = 4;
  krsets.msonems = false;
  krsets.msenc = 2;
  krsets.fixst2 = true;
  krsets.dbtype = 3;
  krsets.dbhost = "db.local";
  krsets.dbport = 5432;
  krsets.dbodbc = "kvr";
  krsets.dbuser = "reader";
  krsets.dbpassword = "secret";
  krsets.datadir = "/data/kvr";
  krsets.use_tend = true;
  krsets.aluser = "me";
  krsets.alpsw = "pw";
  krsets.aly2now = false;
  krsets.alchperiod = 10;
  krsets.alchtimes = 90;
  auto d = make();
  EXPECT_TRUE(d->indiv_be->isChecked());
  // The stored number counts from 0 and the buttons' names from 1, so 3 is TIMEFORMAT4.
  EXPECT_TRUE(d->TIMEFORMAT4->isChecked());
  EXPECT_TRUE(d->SPARCBYTEORDER->isChecked());
  EXPECT_TRUE(d->rb3->isChecked());
  // The folder's field and button are open only with the third choice; the end of this test shows
  // them closed with the first.
  EXPECT_TRUE(d->utildir1->isEnabled());
  EXPECT_TRUE(d->utildirbtn->isEnabled());
  EXPECT_EQ(d->utildir1->text(), "/opt/duvo/");
  EXPECT_TRUE(d->cssstaucase->isChecked());
  EXPECT_FALSE(d->csschaucase->isChecked());
  EXPECT_EQ(d->lddatefmt->currentIndex(), 1);
  EXPECT_EQ(d->wfdfmt->currentIndex(), 4);
  EXPECT_FALSE(d->msonems->isChecked());
  EXPECT_EQ(d->msenc->currentText(), "INT32");
  EXPECT_TRUE(d->fixst2->isChecked());
  EXPECT_EQ(d->dbtype->currentIndex(), 3);
  EXPECT_EQ(d->dbhost->text(), "db.local");
  EXPECT_EQ(d->dbport->value(), 5432);
  EXPECT_EQ(d->dbsrc_le->text(), "kvr");
  EXPECT_EQ(d->dbusr->text(), "reader");
  EXPECT_EQ(d->dbpsw->text(), "secret");
  EXPECT_EQ(d->dbpsw->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d->alpsw->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d->kvrdatadir->text(), "/data/kvr");
  EXPECT_TRUE(d->usetend->isChecked());
  EXPECT_EQ(d->aluser->text(), "me");
  EXPECT_EQ(d->alyear1->value(), 2000);
  // The last year cannot go below the first, so its minimum is taken from alyear1.
  EXPECT_EQ(d->alyear2->minimum(), 2000);
  EXPECT_EQ(d->alyear2->value(), 2010);
  EXPECT_TRUE(d->alyear2->isEnabled());
  // 90 checks 10 s apart make 900 s, shown as 15 minutes.
  EXPECT_EQ(d->alchtimeslab->text(), "Check ... times (for 15 min. in total)");
  // This notice appears only when the command line gave a database.
  EXPECT_TRUE(d->dbover_l->isHidden());
  EXPECT_EQ(d->pg->currentIndex(), 0);
  EXPECT_GE(d->minimumWidth(), d->height());

  // Values out of range fall back to the first choice.
  krsets.timeformat = 9;
  krsets.outputbyteorder = 7;
  krsets.utildirtype = 5;
  d = make();
  EXPECT_TRUE(d->TIMEFORMAT1->isChecked());
  EXPECT_TRUE(d->INTELBYTEORDER->isChecked());
  EXPECT_TRUE(d->rb1->isChecked());
  EXPECT_FALSE(d->utildir1->isEnabled());
  EXPECT_FALSE(d->utildirbtn->isEnabled());
}

TEST_F(ConfigDlgTest, DatabaseTypesFollowTheInstalledDrivers)
{
  const QStringList installed = QSqlDatabase::drivers();
  // Without these drivers the branch for an available type would go untested, so their absence
  // stops the test.
  for (const char* need : {"QSQLITE", "QODBC", "QPSQL"})
    ASSERT_TRUE(installed.contains(need)) << need << " is needed by the tests";
  // The position is the stored type number, and the names and cases below follow the same order.
  // The last type has no driver and is therefore unavailable everywhere.
  const char* const drivers[10] = {"QODBC", "QSQLITE", "QMYSQL", "QPSQL", "QOCI",
                                   "QTDS",  "QSQLITE2", "QIBASE", "QDB2",  nullptr};
  const char* const names[10] = {"ODBC",     "SQLite v3", "MySQL / MariaDB",      "PostgreSQL", "Oracle",
                                 "Sybase",   "SQLite v2", "Interbase / Firebird", "IBM DB 2",   "MS Access MDB"};
  // What each type shows: the list or the text field, the "*" and "..."
  // buttons, the source label, and whether host and port are editable.
  struct Case {
    bool list, update, chooser, hostport;
    const char* label;
    const char* tip;
  } cases[10] = {
      {true, true, true, false, "ODBC source", "Run ODBC manager"},
      {false, false, true, false, "Database's file", "Choose DB's file"},
      {false, false, false, true, "Database", nullptr},
      {false, false, false, true, "Database", nullptr},
      {false, false, false, true, "Database", nullptr},
      {false, false, false, true, "Database", nullptr},
      {false, false, true, false, "Database's file", "Choose DB's file"},
      {false, false, true, true, "Database", "Choose DB's file"},
      {false, false, false, true, "Database", nullptr},
      {false, false, true, false, "Database's file", "Choose DB's file"},
  };
  auto d = make();
  ASSERT_EQ(d->dbtype->count(), 10);
  for (int code = 0; code < 10; ++code) {
    const std::string what = names[code];
    // The null entry must be ruled out before it is turned into a text for the lookup.
    const bool avail = drivers[code] && installed.contains(drivers[code]);
    EXPECT_EQ(d->dbavail[code], avail) << what;
    EXPECT_EQ(d->dbtype->itemText(code), QString(names[code]) + (avail ? "" : " --- (unavailable)")) << what;
    // Choosing the entry triggers the dialog's own update of the fields, which the lines below
    // then check.
    d->dbtype->setCurrentIndex(code);
    const Case& c = cases[code];
    // The dialog is never shown, so isVisible would be false for every widget. isHidden tells
    // whether this one was hidden on purpose.
    EXPECT_EQ(d->dbtype_u->isHidden(), avail) << what;
    EXPECT_EQ(d->dbsrc_cb->isHidden(), !c.list) << what;
    EXPECT_EQ(d->dbsrc_le->isHidden(), c.list) << what;
    EXPECT_EQ(d->srcupdbtn->isHidden(), !c.update) << what;
    EXPECT_EQ(d->srcmanbtn->isHidden(), !c.chooser) << what;
    // Types without the "..." button have no tip to compare.
    if (c.tip) {
      EXPECT_EQ(d->srcmanbtn->toolTip(), c.tip) << what;
    }
    EXPECT_EQ(d->dbsrc_l->text(), c.label) << what;
    EXPECT_EQ(d->dbhost->isEnabled(), c.hostport) << what;
    EXPECT_EQ(d->dbport_l->isEnabled(), c.hostport) << what;
  }
  // The loop ended on the last type, the one without a driver, so the label is in use here.
  EXPECT_EQ(d->dbtype_u->text(), "Not supported");

  // A stored type outside the list: no entry, the database-name field, host
  // and port open, no "Not supported".
  krsets.dbtype = 12;
  d = make();
  EXPECT_EQ(d->dbtype->currentIndex(), -1);
  EXPECT_TRUE(d->dbtype_u->isHidden());
  EXPECT_FALSE(d->dbsrc_le->isHidden());
  EXPECT_TRUE(d->srcmanbtn->isHidden());
  EXPECT_TRUE(d->dbhost->isEnabled());
  d->chlang->setCurrentIndex(1);
  EXPECT_EQ(d->dbtype->currentIndex(), -1) << "a language switch selects no type";
}

// Two rules decide whether a field is open: the global settings box and the database type. Both
// must allow it, and a language switch must not loosen either.
TEST_F(ConfigDlgTest, GlobalSettingsBoxLocksTheConnectionFields)
{
  krsets.dbtype = 1;
  krsets.useglobalini = true;
  auto d = make();
  for (QWidget* w : std::initializer_list<QWidget*>{d->dbtype, d->dbhost, d->dbsrc_le, d->dbpsw, d->usetend,
                                                    d->srcmanbtn, d->datadirbtn, d->kvrdatadir_l})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // The help button stays usable, as it edits nothing.
  EXPECT_TRUE(d->dbtype_h->isEnabled());
  // Retitling re-applies the type rule but opens nothing.
  d->chlang->setCurrentIndex(1);
  EXPECT_FALSE(d->dbhost->isEnabled());
  EXPECT_FALSE(d->dbtype->isEnabled());
  d->chlang->setCurrentIndex(0);

  // Clearing the box opens the fields again, but only those the type allows: type 1 keeps host and
  // port closed.
  d->useglobalini->setChecked(false);
  EXPECT_TRUE(d->dbtype->isEnabled());
  EXPECT_TRUE(d->dbsrc_le->isEnabled());
  EXPECT_TRUE(d->datadirbtn->isEnabled());
  EXPECT_FALSE(d->dbhost->isEnabled()) << "SQLite has no host";
  EXPECT_FALSE(d->dbport->isEnabled());
}

// An option on the command line must close its widget and keep its key in dremol.ini untouched,
// while the neighbouring widgets stay open and their keys are written. The dialog does this by the
// option's exact name.
TEST_F(ConfigDlgTest, CommandLineGreysAndKeepsItsSettingsOutOfTheFile)
{
  struct Case {
    const char* what;
    QStringList args;
    bool ugi, dbspec;
    // Object names, looked up with findChild, so renaming a widget in the dialog needs the same
    // change here.
    std::vector<const char*> disabled;
    std::vector<const char*> enabled;
    std::vector<std::pair<const char*, const char*>> kept; // group, key not written
    std::vector<std::pair<const char*, const char*>> written;
  } cases[] = {
      {"bo", {"-bo=1"}, false, false, {"buttonGroup1", "INTELBYTEORDER", "SPARCBYTEORDER"}, {"msGroup"},
       {{"-config-", "outputbyteorder"}}, {{"-config-", "timeformat"}}},
      {"outputbyteorder", {"outputbyteorder=0"}, false, false, {"buttonGroup1"}, {}, {{"-config-", "outputbyteorder"}},
       {}},
      {"cssstuc", {"-cssstuc=1"}, false, false, {"cssstaucase"}, {"csschaucase"}, {{"-config-", "cssstuc"}},
       {{"-config-", "csschuc"}}},
      {"csschuc", {"-csschuc=1"}, false, false, {"csschaucase"}, {"cssstaucase"}, {{"-config-", "csschuc"}}, {}},
      {"lddatefmt", {"-lddatefmt=1"}, false, false, {"lddatefmt"}, {"lddatefmtlab"}, {{"-config-", "lddatefmt"}}, {}},
      {"wfdfmt", {"-wfdfmt=2"}, false, false, {"wfdfmt"}, {"wfdfmtlab", "wfdfmtlab2"}, {{"-config-", "wfdfmt"}}, {}},
      {"msonems and msenc", {"-msonems=1", "-msenc=1"}, false, false, {"msonems", "msenc", "msenclab"},
       {"msGroup", "fixst2"}, {{"-config-", "msonems"}, {"-config-", "msenc"}}, {{"-config-", "fixst2"}}},
      {"all three Mini-SEED options", {"-msonems=1", "-msenc=1", "-fixst2=1"}, false, false,
       {"msGroup", "msonems", "msenc", "fixst2"}, {}, {{"-config-", "fixst2"}}, {}},
      {"a name differing in case is not the option", {"-BO=1", "-Fixst2=1"}, false, false, {},
       {"buttonGroup1", "fixst2"}, {}, {{"-config-", "outputbyteorder"}, {"-config-", "fixst2"}}},
      {"ugi", {"-ugi=1"}, true, false, {"useglobalini"}, {"dbtype"}, {{"-config-", "useglobalini"}},
       {{"database", "type"}}},
      {"a database argument", {}, false, true,
       {"dbtype_l", "dbtype", "dbhost_l", "dbhost", "dbport_l", "dbport", "dbsrc_l", "dbsrc_cb", "dbsrc_le", "dbusr_l",
        "dbusr", "dbpsw_l", "dbpsw", "kvrdatadir_l", "kvrdatadir", "usetend", "srcupdbtn", "srcmanbtn", "datadirbtn"},
       {"useglobalini", "dbtype_h", "chlang"},
       {{"database", "type"}, {"database", "password"}, {"database", "use_tend"}, {"data", "dir"}},
       {{"-config-", "useglobalini"}}},
  };
  // The dialog would not write 9 or "old" for these keys. An equal value after OK therefore proves
  // that the key was skipped, a different one that it was written. timeformat is left out on
  // purpose of comparison: there the change is from no key to a value.
  const QByteArray old = "[-config-]\noutputbyteorder=9\ncssstuc=9\ncsschuc=9\nlddatefmt=9\nwfdfmt=9\nmsonems=old\n"
                         "msenc=9\nfixst2=old\nuseglobalini=old\n[database]\ntype=9\npassword=old\nuse_tend=old\n"
                         "[data]\ndir=old\n";
  for (const Case& c : cases) {
    reset();
    args(c.args);
    krsets.cmd_ugi = c.ugi;
    // The flags and the output kind are set by hand, because args does not derive them; kind 0 is
    // the database.
    krsets.cmd_dest = krsets.cmd_destspec = c.dbspec;
    krsets.write_to = c.dbspec ? 0 : 1;
    krsets.dbodbc = "cmdsource";
    // Set apart from the arguments: one row passes 0, yet the radios must show 1, because the
    // dialog takes the value from krsets and only the presence of the option from the parameters.
    krsets.outputbyteorder = 1;
    // Neither source is called "cmdsource", so a list with that single entry shows that the
    // command line's source replaced the list.
    odbcSources("[one]\nDriver=x\n[two]\nDriver=y\n");
    writeFile("dremol.ini", old);
    auto d = make();
    for (const char* name : c.disabled) {
      QWidget* w = d->findChild<QWidget*>(name);
      // Catches a misspelt or renamed widget before it is used.
      ASSERT_NE(w, nullptr) << name;
      EXPECT_FALSE(w->isEnabled()) << c.what << ": " << name;
    }
    for (const char* name : c.enabled) {
      QWidget* w = d->findChild<QWidget*>(name);
      ASSERT_NE(w, nullptr) << name;
      EXPECT_TRUE(w->isEnabled()) << c.what << ": " << name;
    }
    EXPECT_TRUE(d->chlang->isEnabled()) << c.what;
    EXPECT_TRUE(d->SPARCBYTEORDER->isChecked()) << c.what << ": the radios show the command line's value";
    EXPECT_EQ(d->dbover_l->isHidden(), !c.dbspec) << c.what;
    if (c.dbspec) {
      ASSERT_EQ(d->dbsrc_cb->count(), 1) << c.what;
      EXPECT_EQ(d->dbsrc_cb->itemText(0), "cmdsource");
      // The command line's connection is neither edited nor saved here.
      d->useglobalini->setChecked(true);
      // Clearing this box normally opens the connection fields. With a database from the command
      // line they must stay closed even after it is set and cleared.
      d->useglobalini->setChecked(false);
      EXPECT_FALSE(d->dbtype->isEnabled()) << c.what;
      EXPECT_FALSE(d->dbpsw->isEnabled()) << c.what;
      EXPECT_FALSE(d->dbhost->isEnabled()) << c.what;
    }
    d->ButtonOK->click();
    const QByteArray now = ini();
    for (const auto& k : c.kept)
      EXPECT_EQ(keyIn(now, k.first, k.second), keyIn(old, k.first, k.second)) << c.what << ": " << k.second;
    for (const auto& k : c.written)
      EXPECT_NE(keyIn(now, k.first, k.second), keyIn(old, k.first, k.second)) << c.what << ": " << k.second;
    EXPECT_EQ(krsets.outputbyteorder, 1) << c.what << ": OK still sets the field";
  }
}

// Switches to Russian and back with values typed but not saved. Texts must change both ways,
// values must not change, and krsets must not see the new language before OK.
TEST_F(ConfigDlgTest, LanguageSwitchRetitlesAndKeepsTheTypedValues)
{
  const QString app = QCoreApplication::applicationName();
  // A type without a driver, so that the "unavailable" and "Not supported" texts are translated
  // too.
  krsets.dbtype = 9;
  auto d = make();
  d->dbsrc_le->setText("/data/base.mdb");
  // The host is closed for this type, yet its text must survive the switches as well.
  d->dbhost->setText("typed host");
  d->alchperiod->setValue(10);
  d->alchtimes->setValue(90);
  d->wfdfmt->setCurrentIndex(2);
  d->TIMEFORMAT3->setChecked(true);

  // Setting the combo is enough to change all texts; no button is involved.
  d->chlang->setCurrentIndex(1);
  EXPECT_EQ(cfgdlg::glang1, 1);
  EXPECT_EQ(krsets.lang, 0) << "krsets waits for OK";
  EXPECT_EQ(d->windowTitle(), u("Настройки ") + app);
  EXPECT_EQ(d->dbsrc_l->text(), u("Файл базы данных"));
  EXPECT_EQ(d->srcmanbtn->toolTip(), u("Выбрать файл БД"));
  EXPECT_EQ(d->dbtype->itemText(9), u("MS Access MDB --- (недоступно)"));
  EXPECT_EQ(d->dbtype->itemText(1), "SQLite v3");
  EXPECT_EQ(d->dbtype_u->text(), u("Не поддерживается"));
  EXPECT_EQ(d->wfdfmt->currentText(), u("f8/t8 - 8-байтные числа с плав. точкой"));
  EXPECT_EQ(d->lddatefmt->itemText(0), u("ГГГГ:ДДД-ЧЧ:НН:СС"));
  EXPECT_EQ(d->alchtimeslab->text(), u("Проверить ... раз (всего в течение 15 мин.)"));
  EXPECT_EQ(d->rb2->text(), u("Директория ") + app);

  // The dialog's own boxes speak its language before OK, and the
  // program-wide captions are back afterwards.
  const QString before = _mb_istr;
  d->dbtype_h->click();
  ASSERT_EQ(shown.size(), 1);
  // The caption is the one recorded while the box was up, which is why it may differ from the
  // program-wide caption checked below.
  EXPECT_EQ(shown[0].infoTitle, u("Информация"));
  EXPECT_TRUE(shown[0].text.startsWith(u("Если видна надпись \"Не поддерживается\", это значит,\n")));
  EXPECT_TRUE(shown[0].text.contains(u("для сборки ") + app + u(",\nне поддерживает")));
  EXPECT_EQ(_mb_istr, before);

  d->chlang->setCurrentIndex(0);
  EXPECT_EQ(d->windowTitle(), app + " configuration");
  EXPECT_EQ(d->dbsrc_l->text(), "Database's file");
  EXPECT_EQ(d->srcmanbtn->toolTip(), "Choose DB's file");
  EXPECT_EQ(d->dbtype->itemText(9), "MS Access MDB --- (unavailable)");
  EXPECT_EQ(d->msonems->toolTip(),
            "If this checkbox IS NOT set, then data\nof each channel will be written to their own separate file");
  d->dbtype_h->click();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[1].infoTitle, "Information");
  EXPECT_TRUE(shown[1].text.contains("Qt library used to build " + app + "\ndoesn't support"));

  EXPECT_EQ(d->dbtype->currentIndex(), 9);
  EXPECT_EQ(d->dbsrc_le->text(), "/data/base.mdb");
  EXPECT_EQ(d->dbhost->text(), "typed host");
  EXPECT_EQ(d->alchtimes->value(), 90);
  EXPECT_EQ(d->wfdfmt->currentIndex(), 2);
  EXPECT_TRUE(d->TIMEFORMAT3->isChecked());
  EXPECT_EQ(d->chlang->currentIndex(), 0);
}

// The list consists of a heading followed by the sources in alphabetical order, whatever their
// order in the file. The heading is an entry of the combo but must never become the choice by
// default.
TEST_F(ConfigDlgTest, OdbcSourceListSkipsHeadingsAndKeepsTheChoiceOnRefresh)
{
  odbcSources("[ODBC Data Sources]\nzeta=x\n[zeta]\nDriver=x\n[alpha]\nDriver=y\n[nodriver]\nDescription=z\n");
  krsets.dbodbc = "zeta";
  auto d = make();
  // The heading, alpha and zeta: the general section is no source, and neither is a section
  // without a Driver key.
  ASSERT_EQ(d->dbsrc_cb->count(), 3);
  EXPECT_EQ(d->dbsrc_cb->itemText(0), "--- USER ---");
  EXPECT_EQ(d->dbsrc_cb->currentText(), "zeta");

  krsets.dbodbc = "not listed";
  d = make();
  EXPECT_EQ(d->dbsrc_cb->currentText(), "alpha") << "the heading is passed over";

  // "*" re-reads the list: the chosen source stays while it is listed, else
  // the first source is chosen.
  d->dbsrc_cb->setCurrentIndex(2);
  // The new source moves zeta from position 2 to 3, so the choice must be kept by name and not by
  // position.
  odbcSources("[beta]\nDriver=x\n[zeta]\nDriver=x\n[alpha]\nDriver=x\n");
  d->srcupdbtn->click();
  EXPECT_EQ(d->dbsrc_cb->count(), 4);
  EXPECT_EQ(d->dbsrc_cb->currentText(), "zeta");
  // zeta is gone now, so the choice falls on beta, the first in sorted order although gamma stands
  // first in the file.
  odbcSources("[gamma]\nDriver=x\n[beta]\nDriver=x\n");
  d->srcupdbtn->click();
  EXPECT_EQ(d->dbsrc_cb->currentText(), "beta");

  // A file without sources gives an empty list and no current entry.
  odbcSources("[nodriver]\nx=1\n");
  d->srcupdbtn->click();
  // The heading goes as well when there is nothing to put under it.
  EXPECT_EQ(d->dbsrc_cb->count(), 0);
  EXPECT_EQ(d->dbsrc_cb->currentIndex(), -1);
}

// One button has two uses: for type 0 it only shows a message, for a file database it opens a file
// dialog that starts from the path already in the field.
TEST_F(ConfigDlgTest, SourceButtonInformsForOdbcAndChoosesAFileOtherwise)
{
  krsets.dbtype = 0;
  auto d = make();
  d->srcmanbtn->click();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, "Openning ODBC managing utility is not supported in this OS!");
  // Kind 1 is the error box, and this message is meant as information.
  EXPECT_NE(shown[0].kind, 1);
  EXPECT_EQ(shown[0].infoTitle, "Information");

  // The folder has to exist before writeFile can put a file into it.
  QDir().mkpath(dir.path() + "/db");
  writeFile("db/old.sqlite", "x");
  d->dbtype->setCurrentIndex(1);
  d->dbsrc_le->setText(QDir::toNativeSeparators(dir.path() + "/db/old.sqlite"));
  QString seenDir, seenFilter, seenCaption;
  QStringList seenFiles;
  // The captured locals are still alive when the check runs, since the click below returns only
  // after the file dialog has closed.
  onModal([&](QWidget* w) {
    auto* f = qobject_cast<QFileDialog*>(w);
    // If another dialog came up, returning false closes it, and the expectations below fail on the
    // unset values.
    if (!f)
      return false;
    seenCaption = f->windowTitle();
    seenDir = f->directory().absolutePath();
    seenFiles = f->selectedFiles();
    seenFilter = f->nameFilters().join(";;");
    return typeIntoFileDialog(f, dir.path() + "/db/new.db");
  });
  d->srcmanbtn->click();
  EXPECT_EQ(seenCaption, "Choose DB's file");
  EXPECT_EQ(seenDir, dir.path() + "/db");
  // The file named in the field is selected when the dialog opens.
  EXPECT_EQ(seenFiles, QStringList{dir.path() + "/db/old.sqlite"});
  EXPECT_EQ(seenFilter, "SQlite databases (*.db *.sqlite *.db3 *.sqlite3);;All files (*.*)");
  EXPECT_EQ(d->dbsrc_le->text(), dir.path() + "/db/new.db") << "a new file may be named";

  // Returning false rejects the dialog, which stands for the user's Cancel.
  onModal([](QWidget*) { return false; });
  d->srcmanbtn->click();
  EXPECT_EQ(d->dbsrc_le->text(), dir.path() + "/db/new.db") << "cancel keeps the field";

  // The data folder is chosen without a trailing separator.
  onModal([&](QWidget* w) {
    auto* f = qobject_cast<QFileDialog*>(w);
    if (!f)
      return false;
    seenCaption = f->windowTitle();
    f->setDirectory(dir.path());
    return typeIntoFileDialog(f, dir.path() + "/db");
  });
  d->datadirbtn->click();
  EXPECT_EQ(seenCaption, "Choose the base folder of KVR's data files");
  EXPECT_EQ(d->kvrdatadir->text(), QDir::toNativeSeparators(dir.path() + "/db"));
}

// The last year follows the first upwards: starting from 2000 to 2010, a first year of 2015 lifts
// the last one to 2015 too.
TEST_F(ConfigDlgTest, ArclinkYearsAndCheckTime)
{
  auto d = make();
  d->alyear1->setValue(2015);
  EXPECT_EQ(d->alyear2->minimum(), 2015);
  EXPECT_EQ(d->alyear2->value(), 2015) << "the last year rises with the first";
  d->aly2now->setChecked(true);
  EXPECT_FALSE(d->alyear2->isEnabled());
  EXPECT_FALSE(d->alyear2lab->isEnabled());
  d->alchperiod->setValue(120);
  d->alchtimes->setValue(9999);
  // 9999 checks 120 s apart make 1199880 s. 333 hours take 1198800 of them, and the 1080 s left
  // are 18 minutes.
  EXPECT_EQ(d->alchtimeslab->text(), "Check ... times (for 333 h., 18 min. in total)");
  d->ButtonOK->click();
  EXPECT_EQ(keyIn(ini(), "-config-", "alyear2"), "2015") << "a disabled last year is still saved";
  EXPECT_EQ(keyIn(ini(), "-config-", "aly2now"), "true");
}

// Compares the whole file, so the order of the keys counts. Keys already there keep their place,
// new ones go to the end of their group, and a missing group goes to the end of the file.
TEST_F(ConfigDlgTest, OkWritesTheDialogsKeysInOrderAndKeepsTheRest)
{
  // Contains what the dialog does not own: a comment, the server key and two foreign groups. All
  // of it must come through the save.
  writeFile("dremol.ini", "; comment\n[-config-]\nserver=keep.me\ntimeformat=0\nlang=0\n[database]\nhost=localhost\n"
                          "[window]\nwinx=5\n[AAA]\nBHZ=1\n");
  krsets.dbtype = 1;
  krsets.dbodbc = "/kvr/base.db";
  krsets.aluser = "anonymous";
  krsets.useglobalini = true;
  krsets.cssstuc = 1;
  auto d = make();
  d->ButtonOK->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  const QByteArray want = "; comment\n"
                          "[-config-]\nserver=keep.me\ntimeformat=0\nlang=0\noutputbyteorder=0\nindivbe=0\n"
                          "utildirtype=0\nutildir=\nuseglobalini=true\ncssstuc=1\ncsschuc=0\nlddatefmt=0\nwfdfmt=0\n"
                          "msonems=true\nfixst2=false\nmsenc=0\naluser=anonymous\nalpsw=\nalyear1=2000\n"
                          "alyear2=2010\naly2now=true\nalchperiod=5\nalchtimes=10\n\n"
                          "[database]\nhost=localhost\ntype=1\nport=-1\nodbc=/kvr/base.db\nuser=HBQ\npassword=HBQ\n"
                          "use_tend=false\n\n"
                          "[window]\nwinx=5\n\n[AAA]\nBHZ=1\n\n[data]\ndir=\n";
  EXPECT_EQ(ini().toStdString(), want.toStdString());

  // An unchanged second OK leaves the file byte for byte.
  d = make();
  // The second dialog reads what the first OK left in krsets. Saving it again must not add blank
  // lines, repeat keys or change their order.
  d->ButtonOK->click();
  EXPECT_EQ(ini().toStdString(), want.toStdString());
}

// Type 0 takes the source from the list, the other types from the text field. The word "ignored"
// in the field must therefore not be stored.
TEST_F(ConfigDlgTest, OkStoresTheSourceByType)
{
  odbcSources("[alpha]\nDriver=x\n");
  struct Case {
    int type;
    const char* le;
    const char* want;
  } cases[] = {{0, "ignored", "alpha"}, {3, "kvrbase", "kvrbase"}, {7, "/fb/x.fdb", "/fb/x.fdb"}};
  for (const Case& c : cases) {
    // There is no reset between the rows, so each dialog starts from what the row before it
    // stored.
    auto d = make();
    d->dbtype->setCurrentIndex(c.type);
    d->dbsrc_le->setText(c.le);
    d->ButtonOK->click();
    EXPECT_EQ(krsets.dbodbc, c.want) << c.type;
    EXPECT_EQ(krsets.dbtype, c.type);
    EXPECT_EQ(keyIn(ini(), "database", "odbc"), c.want) << c.type;
  }
  // ODBC with no source listed stores an empty source.
  odbcSources("");
  auto d = make();
  d->dbtype->setCurrentIndex(0);
  d->ButtonOK->click();
  EXPECT_EQ(krsets.dbodbc, "");
  EXPECT_EQ(keyIn(ini(), "database", "odbc"), "");
}

// Both folders get the same typed text but follow opposite rules about the final separator.
TEST_F(ConfigDlgTest, FolderSeparatorsOnOk)
{
  const QString sep = QDir::separator();
  struct Case {
    QString typed;
    QString util; // the viewer folder always ends in a separator
    QString data; // the data folder never ends in one (one is taken off)
  } cases[] = {
      {"", "", ""},
      {"/opt/duvo", QDir::toNativeSeparators("/opt/duvo") + sep, QDir::toNativeSeparators("/opt/duvo")},
      {"/opt/duvo/", QDir::toNativeSeparators("/opt/duvo/"), QDir::toNativeSeparators("/opt/duvo")},
      {"/opt/duvo//", QDir::toNativeSeparators("/opt/duvo//"), QDir::toNativeSeparators("/opt/duvo/")},
  };
  for (const Case& c : cases) {
    auto d = make();
    // The field is closed under the built-in choice of folder, yet OK still stores its text.
    d->utildir1->setText(c.typed);
    d->kvrdatadir->setText(c.typed);
    d->ButtonOK->click();
    const std::string what = c.typed.toStdString();
    EXPECT_EQ(krsets.utildir, c.util) << what;
    EXPECT_EQ(krsets.datadir, c.data) << what;
    EXPECT_EQ(keyIn(ini(), "-config-", "utildir"), c.util) << what;
    EXPECT_EQ(keyIn(ini(), "data", "dir"), c.data) << what;
  }
}

// The first half saves the language because the parameter came from the file, the second does not
// because it came from the command line.
TEST_F(ConfigDlgTest, LanguageFromTheCommandLineSwitchesButIsNotSaved)
{
  writeFile("dremol.ini", "[-config-]\nlang=0\n");
  // The main window adds "lang" itself when the file gave it: that one does
  // not keep the key from being written.
  addrpm(krsets.runparams, "lang", "0", "-", false, true);
  auto d = make();
  d->chlang->setCurrentIndex(1);
  d->ButtonOK->click();
  EXPECT_EQ(krsets.lang, 1);
  EXPECT_EQ(keyIn(ini(), "-config-", "lang"), "1");

  args({"-lang=1"});
  d = make();
  d->chlang->setCurrentIndex(0);
  d->ButtonOK->click();
  EXPECT_EQ(krsets.lang, 0);
  // The 1 is left from the first half: OK changed krsets.lang to 0 but did not touch the key.
  EXPECT_EQ(keyIn(ini(), "-config-", "lang"), "1");
}

// The switch has already changed the dialog's texts when Cancel comes, so the test also builds a
// second dialog to see that the language did not stick.
TEST_F(ConfigDlgTest, CancelAfterALanguageSwitchChangesNothing)
{
  writeFile("dremol.ini", "[-config-]\nlang=0\n");
  const QByteArray before = ini();
  auto d = make();
  d->chlang->setCurrentIndex(1);
  d->dbhost->setText("elsewhere");
  d->ButtonCANCEL->click();
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_EQ(krsets.lang, 0);
  EXPECT_EQ(krsets.dbhost, "localhost");
  EXPECT_EQ(ini(), before);
  d = make();
  // Built again from krsets.lang, which is still 0, so the title is English.
  EXPECT_EQ(d->windowTitle(), QCoreApplication::applicationName() + " configuration");
}

// A failed save does not hold the dialog open: one error box is shown, the dialog is accepted, and
// the new values apply to the running program.
TEST_F(ConfigDlgTest, UnreadableSettingsFileIsReportedAndTheSettingsStay)
{
  // A folder in place of the file: it exists but cannot be read.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/dremol.ini"));
  auto d = make();
  d->chlang->setCurrentIndex(1);
  d->dbhost->setText("new host");
  d->ButtonOK->click();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].kind, 1);
  // The caption is already in the language chosen in the dialog, not the one it opened with.
  EXPECT_EQ(shown[0].errorTitle, u("Ошибка"));
  EXPECT_TRUE(shown[0].text.startsWith(u("configDlg::SaveParams(): Ошибка во время записи ini-файла:\n")));
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(krsets.dbhost, "new host");
  EXPECT_EQ(krsets.lang, 1);
  // The save must not remove or replace what stands in the file's place.
  EXPECT_TRUE(QFileInfo(dir.path() + "/dremol.ini").isDir());
}

} // namespace
