// The configuration dialog's widget tree and its construction from krsets.
// The construction order matters: some slots are connected before their
// widget is loaded so that they run and set the dependent widgets.
#include "configDlg.h"

#include "korblinDlg.h"
#include "settings/krsets.h"
#include "qtdb/qtdb.h"
#include "settings/servers.h"
#include "support/query.h"
#include "support/runparams.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCodec>

namespace cfgdlg {

// One value for the whole process and not one per dialog, so it keeps the last shown language
// after a dialog closes, until the next constructor overwrites it.
int glang1 = 0;

// All three conditions must hold. With both command-line flags set but write_to at 1 the result is
// false, and the connection fields stay editable. The constructor, greyCommandLine() and the slots
// of the database page all ask here, so they agree on whether the connection is locked.
bool cmdConnection()
{
  return krsets.cmd_destspec && krsets.cmd_dest && krsets.write_to == 0;
}

} // namespace cfgdlg

using cfgdlg::glang1;

namespace {

// Driver name per DBMS code 0..8; code 9 (MS Access through ODBC) has none.
const char* const driverNames[9] = {"QODBC", "QSQLITE", "QMYSQL", "QPSQL", "QOCI",
                                    "QTDS",  "QSQLITE2", "QIBASE", "QDB2"};

// The parent owns the new widget and deletes it, so callers keep the pointer without ever freeing
// it. W needs a constructor that takes just a parent.
template <class W>
W* make(QWidget* parent, const char* name)
{
  W* w = new W(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QLabel* makeLabel(QWidget* parent, const char* name, bool wrap)
{
  QLabel* l = make<QLabel>(parent, name);
  l->setWordWrap(wrap);
  return l;
}

// The palette is copied, changed and set back, because palette() gives only a read-only reference.
// Only the Active colour group turns red; in an inactive window the label keeps its usual text
// colour.
void makeRed(QLabel* label)
{
  QPalette p = label->palette();
  p.setColor(QPalette::Active, QPalette::WindowText, Qt::red);
  label->setPalette(p);
}

// The fixed width leaves the rest of a row to the edit or combo beside the button.
QPushButton* makeSmallButton(QWidget* parent, const char* name)
{
  QPushButton* b = make<QPushButton>(parent, name);
  b->setFixedWidth(23);
  return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* name)
{
  QLineEdit* e = make<QLineEdit>(parent, name);
  e->setAlignment(Qt::AlignLeft);
  return e;
}

// The layout is created without a parent. The caller must hand it to setLayout() or addLayout(),
// which takes ownership; until then nothing would delete it. The margin applies to all four sides.
template <class L>
L* makeLayout(const char* name, int margin, int spacing)
{
  L* l = new L;
  l->setObjectName(QLatin1String(name));
  l->setContentsMargins(margin, margin, margin, margin);
  l->setSpacing(spacing);
  return l;
}

// Grows in both directions: at the end of a page it takes the spare height and pushes the groups
// up, and inside a row it pushes what follows to the right. The layout it is added to owns it.
QSpacerItem* spacer()
{
  return new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Whether the command line holds an argument of exactly this name.
bool hasArg(const char* name)
{
  return findrpm(krsets.runparams, QLatin1String(name), 0, true) >= 0;
}

} // namespace

// Works in phases that depend on each other: find the drivers, create the widgets, set the texts,
// load the values from krsets, then disable what the command line fixed. setDBSlist() reads
// dbavail, so the driver search has to come before the type combo is filled.
configDlg::configDlg(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags) : QDialog(parent, flags)
{
  setModal(modal);
  setObjectName(name ? QLatin1String(name) : QLatin1String("configDlg"));
  const bool cmdconn = cfgdlg::cmdConnection();

  // Which database types the installed Qt SQL drivers allow. Stopping the
  // library closes every connection of the process; the dialog opens only
  // while no retrieval runs.
  for (bool& a : dbavail)
    a = false;
  // A failed load is not reported here: err is dropped, dbavail stays false throughout, and
  // setDBSlist() then marks the database types as unavailable. The dialog still opens.
  QString err;
  if (load_qtdb(err)) {
    int buf = -1;
    // The list is decoded into a QString before its buffer is released and the library unloaded;
    // the raw pointer must not be used after that. A null list gives an empty string and so no
    // drivers.
    const char* list = qtdb.qtdb_getDBDrivers(&buf);
    const QString names = list && krsets.codec1251 ? krsets.codec1251->toUnicode(list) : QString::fromLatin1(list);
    // Splitting allows whole names to be compared. With a plain substring search, an installed
    // QSQLITE2 would also make QSQLITE look available.
    drivers = names.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    freememCB_qtdb(buf);
    unload_qtdb();
    for (int i = 0; i < 9; ++i)
      dbavail[i] = drivers.contains(QLatin1String(driverNames[i]), Qt::CaseSensitive);
  }

  // The widget members are null up to this call, so nothing above may touch them.
  buildWidgets();

  // With a connection from the command line the combo offers just that one source, and the
  // system's ODBC sources are not read.
  QStringList odbcs;
  if (cmdconn)
    odbcs.append(krsets.dbodbc);
  else
    readodbc_dsns(&odbcs);
  // Filled before the combo's slot is connected, so the index change caused by the first entry
  // does not run it.
  dbsrc_cb->addItems(odbcs);

  // Must come before languageChange(), and both before dbtype_cichanged() below, which copies
  // src_db, src_odbc and the tooltip texts onto the database page. Those texts are empty until
  // then.
  glang1 = krsets.lang;
  languageChange();

  connect(chlang, qOverload<int>(&QComboBox::currentIndexChanged), this, &configDlg::chlang_currentIndexChanged);
  chlang->setCurrentIndex(glang1);

  indiv_be->setChecked(krsets.indivbe != 0);
  QRadioButton* const tf[] = {TIMEFORMAT1, TIMEFORMAT2, TIMEFORMAT3, TIMEFORMAT4, TIMEFORMAT5};
  // The stored format is used as an array index, and a value outside 1 to 4 falls back to 0. So 3
  // checks TIMEFORMAT4, while 7 or -1 checks TIMEFORMAT1.
  tf[krsets.timeformat >= 1 && krsets.timeformat <= 4 ? krsets.timeformat : 0]->setChecked(true);
  (krsets.outputbyteorder == 1 ? SPARCBYTEORDER : INTELBYTEORDER)->setChecked(true);

  // Connected before a button is checked: the buttons start unchecked, so setChecked(true) emits
  // toggled() and the slot runs for the stored choice. Types 1 and 2 check rb2 and rb3, any other
  // value rb1.
  connect(rb1, &QRadioButton::toggled, this, &configDlg::rb12_toggled);
  connect(rb2, &QRadioButton::toggled, this, &configDlg::rb12_toggled);
  connect(rb3, &QRadioButton::toggled, this, &configDlg::rb3_toggled);
  (krsets.utildirtype == 1 ? rb2 : krsets.utildirtype == 2 ? rb3 : rb1)->setChecked(true);
  utildir1->setText(krsets.utildir);

  connect(ButtonOK, &QPushButton::clicked, this, &configDlg::ButtonOK_clicked);
  connect(ButtonCANCEL, &QPushButton::clicked, this, &configDlg::reject);
  connect(dbtype_h, &QPushButton::clicked, this, &configDlg::dbtype_h_clicked);
  connect(utildirbtn, &QPushButton::clicked, this, &configDlg::utildirbtn_clicked);
  connect(srcmanbtn, &QPushButton::clicked, this, &configDlg::srcmanbtn_clicked);
  connect(srcupdbtn, &QPushButton::clicked, this, &configDlg::srcupdbtn_clicked);
  connect(datadirbtn, &QPushButton::clicked, this, &configDlg::datadirbtn_clicked);
  // Connected before the box is loaded below. If the stored setting is on, checking the box runs
  // the slot and disables the connection fields; if it is off, no signal comes and the fields keep
  // their enabled state.
  connect(useglobalini, &QCheckBox::stateChanged, this, &configDlg::useglobalini_stateChanged);

  cssstaucase->setChecked(krsets.cssstuc != 0);
  csschaucase->setChecked(krsets.csschuc != 0);
  // This value, wfdfmt and msenc are stored as the position of the entry in its combo, so 0 here
  // selects the first date format.
  lddatefmt->setCurrentIndex(krsets.lddatefmt);
  wfdfmt->setCurrentIndex(krsets.wfdfmt);
  msonems->setChecked(krsets.msonems);
  msenc->setCurrentIndex(krsets.msenc);
  fixst2->setChecked(krsets.fixst2);
  useglobalini->setChecked(krsets.useglobalini);

  // Read as a signed 8-bit number: a stored 255 becomes -1, which leaves the combo without a
  // current entry.
  const int type = qint8(krsets.dbtype);
  dbtype->setCurrentIndex(type);
  // Connected only after the index is set, then called directly. The slot thus runs exactly once
  // here, even when the stored type equals the index the combo already had and no signal would
  // come.
  connect(dbtype, qOverload<int>(&QComboBox::currentIndexChanged), this, &configDlg::dbtype_cichanged);
  dbtype_cichanged(type);

  dbhost->setText(krsets.dbhost);
  dbport->setValue(krsets.dbport);
  // A source that is not in the list gives -1 from indexOf(), which is raised to 0, the first
  // entry.
  const int src = qMax(0, odbcs.indexOf(krsets.dbodbc));
  connect(dbsrc_cb, qOverload<int>(&QComboBox::currentIndexChanged), this, &configDlg::dbsrc_cb_currentIndexChanged);
  dbsrc_cb->setCurrentIndex(src);
  // Selecting an index that is already current emits nothing, so the slot is called directly. If
  // entry 0 is a "--- " separator with a source after it, this moves the choice to entry 1. With
  // an empty list it does nothing.
  dbsrc_cb_currentIndexChanged(src);
  // The stored source goes into the edit as well as the combo. dbtype_cichanged() decides which of
  // the two is visible, so both must be filled.
  dbsrc_le->setText(krsets.dbodbc);
  dbusr->setText(krsets.dbuser);
  dbpsw->setText(krsets.dbpassword);
  kvrdatadir->setText(krsets.datadir);
  usetend->setChecked(krsets.use_tend);

  aluser->setText(krsets.aluser);
  alpsw->setText(krsets.alpsw);
  alyear1->setValue(krsets.alyear1);
  // The lower limit is set before the value, so the range cannot run backwards: with 2000 and 1995
  // stored, the second box shows 2000.
  alyear2->setMinimum(krsets.alyear1);
  alyear2->setValue(krsets.alyear2);
  aly2now->setChecked(krsets.aly2now);
  alchperiod->setValue(krsets.alchperiod);
  alchtimes->setValue(krsets.alchtimes);
  // These slots are connected after loading, so the stored values do not trigger them one by one.
  connect(alyear1, qOverload<int>(&QSpinBox::valueChanged), this, &configDlg::alyear1_valChanged);
  connect(alchperiod, qOverload<int>(&QSpinBox::valueChanged), this, &configDlg::altt_valChanged);
  connect(alchtimes, qOverload<int>(&QSpinBox::valueChanged), this, &configDlg::altt_valChanged);
  connect(aly2now, &QCheckBox::stateChanged, this, &configDlg::aly2now_stateChanged);
  aly2now_stateChanged(aly2now->checkState());
  // Run once by hand for the loaded values. The argument 0 is a value neither box can hold, as
  // their ranges start at 3 and 1.
  altt_valChanged(0);

  greyCommandLine();

  // An ArcLink job on the command line brings its own user and password.
  alcmdline = false;
  // The null checks on mainf and its server list must stay in front, since the next line
  // dereferences both. The loaded user and password remain in the disabled edits.
  if (krsets.cmd_dest && krsets.cmd_times && mainf && mainf->servers) {
    const tnrts_server s = getSafeItem(mainf->servers, -1);
    if (s.protocol == 3) {
      aluser->setEnabled(false);
      alpsw->setEnabled(false);
      alcmdline = true;
    }
  }

  // The height after fitting becomes the least width: a dialog fitted to 400 by 520 is widened to
  // 520, so it is never narrower than this height.
  adjustSize();
  setMinimumWidth(height());
}

// Greys every field whose value the command line fixed; such a value is not
// written to the settings file either.
void configDlg::greyCommandLine()
{
  // Only the box itself is disabled. The fields that depend on it were already set by its slot
  // when the constructor loaded it.
  if (krsets.cmd_ugi)
    useglobalini->setEnabled(false);
  if (cfgdlg::cmdConnection()) {
    for (QWidget* w : connectionWidgets())
      w->setEnabled(false);
  } else {
    // The red notice stays visible only when the command line supplied the connection.
    dbover_l->hide();
  }
  // The argument has a short and a long name; either one locks the byte order.
  if (hasArg("bo") || hasArg("outputbyteorder")) {
    buttonGroup1->setEnabled(false);
    INTELBYTEORDER->setEnabled(false);
    SPARCBYTEORDER->setEnabled(false);
  }
  if (hasArg("cssstuc"))
    cssstaucase->setEnabled(false);
  if (hasArg("csschuc"))
    csschaucase->setEnabled(false);
  if (hasArg("lddatefmt"))
    lddatefmt->setEnabled(false);
  if (hasArg("wfdfmt"))
    wfdfmt->setEnabled(false);
  // Each option is locked on its own. Given msenc alone, the encoding and its label are disabled
  // while msonems and fixst2 stay usable; the whole group is greyed only when all three are given.
  const bool ms1 = hasArg("msonems"), ms2 = hasArg("msenc"), ms3 = hasArg("fixst2");
  if (ms1)
    msonems->setEnabled(false);
  if (ms2) {
    msenc->setEnabled(false);
    msenclab->setEnabled(false);
  }
  if (ms3)
    fixst2->setEnabled(false);
  if (ms1 && ms2 && ms3)
    msGroup->setEnabled(false);
}

// The one list used by both greyCommandLine() and useglobalini_stateChanged(); a new connection
// field must be added here to be locked with the rest. useglobalini is left out so that it can
// still be unticked, and dbtype_h so that its message can be opened while the fields are locked.
QList<QWidget*> configDlg::connectionWidgets() const
{
  return {dbtype_l, dbhost_l,  dbport_l, dbsrc_l,    dbusr_l,   dbpsw_l,   kvrdatadir_l,
          dbtype,   dbhost,    dbport,   dbsrc_cb,   dbsrc_le,  dbusr,     dbpsw,
          kvrdatadir, srcupdbtn, srcmanbtn, datadirbtn, usetend};
}

namespace {

// The tab "General": the language, separate start and end times per
// server, the time format and the folder of the DUVO utility.
void buildGeneralPage(configDlg& d, QWidget* page1)
{
  QVBoxLayout* VLayout0 = makeLayout<QVBoxLayout>("VLayout0", 10, 1);
  page1->setLayout(VLayout0);
  QHBoxLayout* HLayout1 = makeLayout<QHBoxLayout>("HLayout1", 0, 0);
  d.GroupBox0 = make<QGroupBox>(page1, "GroupBox0");
  QGridLayout* hlg = makeLayout<QGridLayout>("hlg", 11, 5);
  d.GroupBox0->setLayout(hlg);
  d.langLabel = make<QLabel>(d.GroupBox0, "langLabel");
  d.langLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  d.chlang = make<QComboBox>(d.GroupBox0, "chlang");
  d.indiv_be = make<QCheckBox>(d.GroupBox0, "indiv_be");
  hlg->addWidget(d.langLabel, 0, 0);
  hlg->addWidget(d.chlang, 0, 1);
  hlg->addWidget(d.indiv_be, 1, 0, 1, 2);
  HLayout1->addWidget(d.GroupBox0);
  VLayout0->addLayout(HLayout1);

  d.buttonGroup2 = make<QGroupBox>(page1, "buttonGroup2");
  QVBoxLayout* VLayoutBG2 = makeLayout<QVBoxLayout>("VLayoutBG2", 11, 6);
  d.buttonGroup2->setLayout(VLayoutBG2);
  // Holds the addresses of the members, since the pointers themselves are null until the loop
  // fills them. The order must match tfNames and the array in the constructor, where the position
  // is the stored format.
  QRadioButton** const tf[] = {&d.TIMEFORMAT1, &d.TIMEFORMAT2, &d.TIMEFORMAT3, &d.TIMEFORMAT4, &d.TIMEFORMAT5};
  const char* const tfNames[] = {"TIMEFORMAT1", "TIMEFORMAT2", "TIMEFORMAT3", "TIMEFORMAT4", "TIMEFORMAT5"};
  for (int i = 0; i < 5; ++i) {
    *tf[i] = make<QRadioButton>(d.buttonGroup2, tfNames[i]);
    VLayoutBG2->addWidget(*tf[i]);
  }
  VLayout0->addWidget(d.buttonGroup2);

  d.buttonGroup3 = make<QGroupBox>(page1, "buttonGroup3");
  QVBoxLayout* lobg3 = makeLayout<QVBoxLayout>("lobg3", 11, 6);
  d.buttonGroup3->setLayout(lobg3);
  // The three buttons exclude each other because they share a parent, which also keeps them
  // independent of the time format buttons above.
  d.rb1 = make<QRadioButton>(d.buttonGroup3, "rb1");
  d.rb2 = make<QRadioButton>(d.buttonGroup3, "rb2");
  d.rb3 = make<QRadioButton>(d.buttonGroup3, "rb3");
  lobg3->addWidget(d.rb1);
  lobg3->addWidget(d.rb2);
  lobg3->addWidget(d.rb3);
  QHBoxLayout* lobg3l1 = makeLayout<QHBoxLayout>("lobg3l1", 0, 6);
  // An empty widget that indents the folder edit by 16 pixels below the radio buttons.
  QWidget* w1 = make<QWidget>(d.buttonGroup3, "w1");
  w1->setFixedWidth(16);
  d.utildir1 = makeEdit(d.buttonGroup3, "utildir1");
  d.utildirbtn = makeSmallButton(d.buttonGroup3, "utildirbtn");
  lobg3l1->addWidget(w1);
  lobg3l1->addWidget(d.utildir1);
  lobg3l1->addWidget(d.utildirbtn);
  lobg3->addLayout(lobg3l1);
  VLayout0->addWidget(d.buttonGroup3);
  VLayout0->addItem(spacer());
}

// The tab of the KVR database: the connection and the data folder.
void buildDatabasePage(configDlg& d, QWidget* page2)
{
  QVBoxLayout* hlp2 = makeLayout<QVBoxLayout>("hlp2", 10, 6);
  page2->setLayout(hlp2);
  d.dbover_l = makeLabel(page2, "dbover_l", true);
  makeRed(d.dbover_l);
  d.useglobalini = make<QCheckBox>(page2, "useglobalini");
  QHBoxLayout* hlp21 = makeLayout<QHBoxLayout>("hlp21", 0, 6);
  d.dbtype_l = makeLabel(page2, "dbtype_l", false);
  // Shown by dbtype_cichanged() only while the text of the chosen entry contains "---", the mark
  // setDBSlist() adds to types without a driver.
  d.dbtype_u = makeLabel(page2, "dbtype_u", false);
  makeRed(d.dbtype_u);
  d.dbtype_h = make<QPushButton>(page2, "dbtype_h");
  d.dbtype_h->setFixedWidth(23);
  hlp21->addWidget(d.dbtype_l);
  hlp21->addItem(spacer());
  hlp21->addWidget(d.dbtype_u);
  hlp21->addWidget(d.dbtype_h);
  d.dbtype = make<QComboBox>(page2, "dbtype");
  d.dbhost_l = makeLabel(page2, "dbhost_l", true);
  d.dbhost = makeEdit(page2, "dbhost");
  d.dbport_l = makeLabel(page2, "dbport_l", true);
  d.dbport = make<QSpinBox>(page2, "dbport");
  // setValue() clamps to this range, so a stored 70000 would show as 65535. The value -1 lies just
  // below the port numbers and is kept as it is.
  d.dbport->setRange(-1, 65535);
  d.dbsrc_l = makeLabel(page2, "dbsrc_l", true);
  QHBoxLayout* hlp22 = makeLayout<QHBoxLayout>("hlp22", 0, 6);
  // The edit and the combo share one row and are never meant to be seen together: type 0 shows the
  // combo, the other types the edit.
  d.dbsrc_le = makeEdit(page2, "dbsrc_le");
  d.dbsrc_cb = make<QComboBox>(page2, "dbsrc_cb");
  d.srcupdbtn = makeSmallButton(page2, "srcupdbtn");
  d.srcmanbtn = makeSmallButton(page2, "srcmanbtn");
  hlp22->addWidget(d.dbsrc_le);
  hlp22->addWidget(d.dbsrc_cb);
  hlp22->addWidget(d.srcupdbtn);
  hlp22->addWidget(d.srcmanbtn);
  d.dbusr_l = makeLabel(page2, "dbusr_l", true);
  d.dbusr = makeEdit(page2, "dbusr");
  d.dbpsw_l = makeLabel(page2, "dbpsw_l", true);
  d.dbpsw = makeEdit(page2, "dbpsw");
  // Hides the characters on screen only; text() still returns the password as typed.
  d.dbpsw->setEchoMode(QLineEdit::Password);
  d.kvrdatadir_l = makeLabel(page2, "kvrdatadir_l", true);
  QHBoxLayout* hlp23 = makeLayout<QHBoxLayout>("hlp23", 0, 6);
  d.kvrdatadir = makeEdit(page2, "kvrdatadir");
  d.datadirbtn = makeSmallButton(page2, "datadirbtn");
  hlp23->addWidget(d.kvrdatadir);
  hlp23->addWidget(d.datadirbtn);
  d.usetend = make<QCheckBox>(page2, "usetend");
  hlp2->addWidget(d.dbover_l);
  hlp2->addWidget(d.useglobalini);
  hlp2->addLayout(hlp21);
  hlp2->addWidget(d.dbtype);
  hlp2->addWidget(d.dbhost_l);
  hlp2->addWidget(d.dbhost);
  hlp2->addWidget(d.dbport_l);
  hlp2->addWidget(d.dbport);
  hlp2->addWidget(d.dbsrc_l);
  hlp2->addLayout(hlp22);
  hlp2->addWidget(d.dbusr_l);
  hlp2->addWidget(d.dbusr);
  hlp2->addWidget(d.dbpsw_l);
  hlp2->addWidget(d.dbpsw);
  hlp2->addWidget(d.kvrdatadir_l);
  hlp2->addLayout(hlp23);
  hlp2->addWidget(d.usetend);
  hlp2->addStretch(1);
}

// The first output tab: the byte order of CSS data files and the Mini-SEED
// options.
void buildOutputPage(configDlg& d, QWidget* page3)
{
  QVBoxLayout* hlp3 = makeLayout<QVBoxLayout>("hlp3", 10, 6);
  page3->setLayout(hlp3);
  d.buttonGroup1 = make<QGroupBox>(page3, "buttonGroup1");
  QVBoxLayout* VLayoutBG1 = makeLayout<QVBoxLayout>("VLayoutBG1", 11, 6);
  d.buttonGroup1->setLayout(VLayoutBG1);
  d.INTELBYTEORDER = make<QRadioButton>(d.buttonGroup1, "INTELBYTEORDER");
  d.SPARCBYTEORDER = make<QRadioButton>(d.buttonGroup1, "SPARCBYTEORDER");
  // Neither Tab nor a click gives this button the focus, though a click still checks it.
  d.SPARCBYTEORDER->setFocusPolicy(Qt::NoFocus);
  VLayoutBG1->addWidget(d.INTELBYTEORDER);
  VLayoutBG1->addWidget(d.SPARCBYTEORDER);
  hlp3->addWidget(d.buttonGroup1);
  d.msGroup = make<QGroupBox>(page3, "msGroup");
  QGridLayout* hlpms = makeLayout<QGridLayout>("hlpms", 10, 6);
  d.msGroup->setLayout(hlpms);
  d.msonems = make<QCheckBox>(d.msGroup, "msonems");
  d.msenclab = makeLabel(d.msGroup, "msenclab", true);
  d.msenc = make<QComboBox>(d.msGroup, "msenc");
  // The position is the stored number: 0 is STEIM2, 1 STEIM1, 2 INT32. Reordering the entries
  // would change the meaning of saved settings.
  d.msenc->addItems({QStringLiteral("STEIM2"), QStringLiteral("STEIM1"), QStringLiteral("INT32")});
  d.fixst2 = make<QCheckBox>(d.msGroup, "fixst2");
  hlpms->addWidget(d.msonems, 0, 0);
  hlpms->addWidget(d.msenclab, 1, 0);
  hlpms->addWidget(d.msenc, 2, 0);
  hlpms->addWidget(d.fixst2, 3, 0);
  hlp3->addWidget(d.msGroup);
  hlp3->addItem(spacer());
}

// The second output tab: the CSS 3.0 wfdisc file's codes and date format,
// and the sample format of its data files.
void buildWfdiscPage(configDlg& d, QWidget* page4)
{
  QVBoxLayout* hlp4 = makeLayout<QVBoxLayout>("hlp4", 10, 6);
  page4->setLayout(hlp4);
  d.cssGroup1 = make<QGroupBox>(page4, "cssGroup1");
  QGridLayout* hlpcss1 = makeLayout<QGridLayout>("hlpcss1", 10, 6);
  d.cssGroup1->setLayout(hlpcss1);
  d.cssstaucase = make<QCheckBox>(d.cssGroup1, "cssstaucase");
  d.csschaucase = make<QCheckBox>(d.cssGroup1, "csschaucase");
  d.lddatefmtlab = makeLabel(d.cssGroup1, "lddatefmtlab", true);
  d.lddatefmt = make<QComboBox>(d.cssGroup1, "lddatefmt");
  d.lddatefmt->addItems({QStringLiteral("YYYY:DDD-HH:NN:SS"), QStringLiteral("YYYY-MM-DD")});
  hlpcss1->addWidget(d.cssstaucase, 1, 0);
  hlpcss1->addWidget(d.csschaucase, 2, 0);
  hlpcss1->addWidget(d.lddatefmtlab, 3, 0);
  hlpcss1->addWidget(d.lddatefmt, 4, 0);
  hlp4->addWidget(d.cssGroup1);
  d.cssGroup2 = make<QGroupBox>(page4, "cssGroup2");
  QGridLayout* hlpcss2 = makeLayout<QGridLayout>("hlpcss2", 10, 6);
  d.cssGroup2->setLayout(hlpcss2);
  d.wfdfmtlab = makeLabel(d.cssGroup2, "wfdfmtlab", true);
  d.wfdfmt = make<QComboBox>(d.cssGroup2, "wfdfmt");
  // The position is the value of krsets.wfdfmt, so 2 selects f8/t8. New formats belong at the end.
  d.wfdfmt->addItems({QStringLiteral("i4/s4"), QStringLiteral("i2/s2"), QStringLiteral("f8/t8"), QStringLiteral("f4/t4"),
                    QStringLiteral("a0")});
  d.wfdfmtlab2 = makeLabel(d.cssGroup2, "wfdfmtlab2", true);
  hlpcss2->addWidget(d.wfdfmtlab, 0, 0);
  hlpcss2->addWidget(d.wfdfmt, 1, 0);
  hlpcss2->addWidget(d.wfdfmtlab2, 2, 0);
  hlp4->addWidget(d.cssGroup2);
  hlp4->addItem(spacer());
}

// The ArcLink tab: the user, the years of the inventory and the polling of
// a request.
void buildArcLinkPage(configDlg& d, QWidget* page5)
{
  QVBoxLayout* hlp5 = makeLayout<QVBoxLayout>("hlp5", 10, 6);
  page5->setLayout(hlp5);
  QHBoxLayout* hlp51 = makeLayout<QHBoxLayout>("hlp51", 0, 6);
  QVBoxLayout* hlp511 = makeLayout<QVBoxLayout>("hlp511", 0, 6);
  QVBoxLayout* hlp512 = makeLayout<QVBoxLayout>("hlp512", 0, 6);
  d.aluserlab = makeLabel(page5, "aluserlab", true);
  d.aluser = makeEdit(page5, "aluser");
  // The limit also cuts text set by the program: a stored name of 130 characters would lose its
  // last 3.
  d.aluser->setMaxLength(127);
  d.alpswlab = makeLabel(page5, "alpswlab", true);
  d.alpsw = makeEdit(page5, "alpsw");
  d.alpsw->setMaxLength(127);
  d.alpsw->setEchoMode(QLineEdit::Password);
  hlp511->addWidget(d.aluserlab);
  hlp511->addWidget(d.aluser);
  hlp512->addWidget(d.alpswlab);
  hlp512->addWidget(d.alpsw);
  hlp51->addLayout(hlp511);
  hlp51->addLayout(hlp512);
  hlp5->addLayout(hlp51);
  d.alyear1lab = makeLabel(page5, "alyear1lab", true);
  hlp5->addWidget(d.alyear1lab);
  QHBoxLayout* hlp52 = makeLayout<QHBoxLayout>("hlp52", 0, 10);
  d.alyear1 = make<QSpinBox>(page5, "alyear1");
  d.alyear1->setRange(1000, 9999);
  d.alyear2lab = makeLabel(page5, "alyear2lab", true);
  d.alyear2 = make<QSpinBox>(page5, "alyear2");
  // The lower limit is provisional; the constructor raises it to the stored first year.
  d.alyear2->setRange(1000, 9999);
  d.aly2now = make<QCheckBox>(page5, "aly2now");
  hlp52->addWidget(d.alyear1);
  hlp52->addWidget(d.alyear2lab);
  hlp52->addWidget(d.alyear2);
  hlp52->addWidget(d.aly2now);
  // Unlike spacer(), this one does not expand in height, so the row of years stays compact and the
  // spare height goes to the end of the page.
  hlp52->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  hlp5->addLayout(hlp52);
  d.alchperiodlab = makeLabel(page5, "alchperiodlab", true);
  d.alchperiod = make<QSpinBox>(page5, "alchperiod");
  // Stored values outside the range are clamped when loaded: 0 becomes 3.
  d.alchperiod->setRange(3, 120);
  d.alchtimeslab = makeLabel(page5, "alchtimeslab", true);
  d.alchtimes = make<QSpinBox>(page5, "alchtimes");
  d.alchtimes->setRange(1, 9999);
  hlp5->addWidget(d.alchperiodlab);
  hlp5->addWidget(d.alchperiod);
  hlp5->addWidget(d.alchtimeslab);
  hlp5->addWidget(d.alchtimes);
  hlp5->addItem(spacer());
}

} // namespace

// Called once, by the constructor. It creates the tab widget, five empty pages and the two
// buttons, then has one function fill each page. No setting is read here.
void configDlg::buildWidgets()
{
  QVBoxLayout* mlo = makeLayout<QVBoxLayout>("mlo", 4, 1);
  setLayout(mlo);
  pg = make<QTabWidget>(this, "pg");
  QWidget* page1 = make<QWidget>(pg, "page1");
  QWidget* page2 = make<QWidget>(pg, "page2");
  QWidget* page3 = make<QWidget>(pg, "page3");
  QWidget* page4 = make<QWidget>(pg, "page4");
  QWidget* page5 = make<QWidget>(pg, "page5");
  pg->addTab(page1, QStringLiteral("1"));
  pg->addTab(page2, QStringLiteral("2"));
  pg->addTab(page3, QStringLiteral("3"));
  pg->addTab(page4, QStringLiteral("4"));
  pg->addTab(page5, QStringLiteral("5"));
  pg->setCurrentIndex(0);
  mlo->addWidget(pg);
  QGridLayout* gridLayout3 = makeLayout<QGridLayout>("gridLayout3", 0, 5);
  // Replaces the zero margins from makeLayout() to leave 6 pixels between the tabs and the
  // buttons.
  gridLayout3->setContentsMargins(0, 6, 0, 0);
  ButtonOK = make<QPushButton>(this, "ButtonOK");
  ButtonOK->setDefault(true);
  ButtonCANCEL = make<QPushButton>(this, "ButtonCANCEL");
  gridLayout3->addWidget(ButtonOK, 0, 0);
  gridLayout3->addWidget(ButtonCANCEL, 0, 1);
  mlo->addLayout(gridLayout3);

  // The pages' widgets, in the order they are made: the focus goes through
  // them so.
  buildGeneralPage(*this, page1);
  buildDatabasePage(*this, page2);
  buildOutputPage(*this, page3);
  buildWfdiscPage(*this, page4);
  buildArcLinkPage(*this, page5);
}
