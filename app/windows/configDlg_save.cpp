// The configuration dialog's General and ARCLINK slots, OK with its copy of
// every widget into krsets, and the dialog's keys of dremol.ini.
#include "configDlg.h"

#include "settings/krsets.h"
#include "support/qnsettings.h"
#include "support/runparams.h"
#include "support/showmess.h"
#include "support/sizes.h"
#include "wingeom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace cfgdlg;

namespace {

// SaveParams asks this for each parameter it wants to keep out of the file. An index of 0 or more
// from findrpm counts as given, so a match at position 0 is a hit too.
bool hasArg(const char* name)
{
  return findrpm(krsets.runparams, QLatin1String(name), 0, true) >= 0;
}

// The language is kept out of the file only when the command line itself
// gave it, not when the main window added it from the file.
bool langFromCmd()
{
  // The index is tested before it is used, because at() must not be called with the negative
  // result of a failed search.
  const int i = findrpm(krsets.runparams, QStringLiteral("lang"), 0, true);
  return i >= 0 && krsets.runparams.at(i).fromcmd;
}

} // namespace

configDlg::~configDlg() = default;

// Lends the dialog's own captions to the global ones while the box is shown. The three steps
// cannot be reordered: save and replace, show, restore. The answer waits in r so that the old
// captions are back before the caller goes on.
int configDlg::message(const QString& text, int kind)
{
  // The message function titles its boxes with the program-wide captions;
  // the dialog's own language may differ until OK.
  QString* const captions[4] = {&_mb_istr, &_mb_wstr, &_mb_estr, &_mb_qstr};
  QString saved[4];
  for (int i = 0; i < 4; ++i) {
    saved[i] = *captions[i];
    *captions[i] = mbtitles[i];
  }
  const int r = showmess_g(this, text, kind);
  for (int i = 0; i < 4; ++i)
    *captions[i] = saved[i];
  return r;
}

// Only the fully unticked state frees the end year; with the box ticked the year plays no part and
// its field is greyed.
void configDlg::aly2now_stateChanged(int state)
{
  const bool on = state == Qt::Unchecked;
  alyear2lab->setEnabled(on);
  alyear2->setEnabled(on);
}

// Keeps the two years in order. A spin box moves a value below its new minimum up to it, so
// choosing 2010 as the first year while the second shows 2005 turns the second into 2010.
void configDlg::alyear1_valChanged(int)
{
  alyear2->setMinimum(alyear1->value());
}

// The argument is ignored and both fields are read afresh, so languageChange can call this with 0
// just to rebuild the label.
void configDlg::altt_valChanged(int)
{
  // The product is made in 64 bits because two int factors may exceed an int. A period of 30
  // seconds and 20 checks give 600 seconds in total.
  const qint64 total = qint64(alchperiod->value()) * alchtimes->value();
  alchtimeslab->setText(alchtim + seconds2hstr(total, sec_str, min_str, hr_str) + alchtim2);
}

void configDlg::chlang_currentIndexChanged(int index)
{
  // Only the dialog's language changes here. ButtonOK_clicked copies it to krsets.lang, so leaving
  // by Cancel keeps the old one.
  glang1 = index;
  languageChange();
}

// Neither this slot nor rb3_toggled looks at the flag, so when both run during one change of
// choice, the one that runs last decides whether the folder field is usable.
void configDlg::rb12_toggled(bool)
{
  utildir1->setEnabled(false);
  utildirbtn->setEnabled(false);
}

void configDlg::rb3_toggled(bool)
{
  utildir1->setEnabled(true);
  utildirbtn->setEnabled(true);
}

void configDlg::utildirbtn_clicked()
{
  // The present folder is handed in and the field is rewritten only when getDirOpen returns true,
  // so a cancelled choice changes nothing.
  QString folder = utildir1->text();
  if (getDirOpen(this, utildir_cap, folder, true))
    utildir1->setText(folder);
}

// SaveParams reads krsets and not the widgets, so every field has to be copied before it is
// called. It returns no result: the dialog closes after a failed write as well, and the new values
// stay in krsets.
void configDlg::ButtonOK_clicked()
{
  krsets.outputbyteorder = INTELBYTEORDER->isChecked() ? 0 : 1;
  // The radio buttons become 0 to 4 in their order, with the fifth as the fallback. These are the
  // layout numbers that dateTimeEdit::SetFormat takes.
  krsets.timeformat = TIMEFORMAT1->isChecked()   ? 0
                      : TIMEFORMAT2->isChecked() ? 1
                      : TIMEFORMAT3->isChecked() ? 2
                      : TIMEFORMAT4->isChecked() ? 3
                                                 : 4;
  krsets.lang = glang1;
  krsets.indivbe = indiv_be->isChecked() ? 1 : 0;
  // 0 stands for the current folder (rb1), 1 for the program's folder and 2 for the chosen one.
  krsets.utildirtype = rb2->isChecked() ? 1 : rb3->isChecked() ? 2 : 0;
  // The folder is kept with a closing separator, so /opt/duvo becomes /opt/duvo/. An empty field
  // stays empty, since adding a separator would turn it into the root folder.
  QString util = utildir1->text();
  if (!util.isEmpty()) {
    util = QDir::toNativeSeparators(util);
    if (!util.endsWith(QDir::separator()))
      util += QDir::separator();
  }
  krsets.utildir = util;
  krsets.useglobalini = useglobalini->isChecked();
  // With no entry current the index is -1, which is held as 255 in the unsigned field. SaveParams
  // casts back through qint8 and writes -1 again.
  krsets.dbtype = quint8(qint8(dbtype->currentIndex()));
  krsets.dbhost = dbhost->text();
  krsets.dbport = dbport->value();
  // Connection type 0 takes its source from the combo box, the other types from the line edit.
  krsets.dbodbc = dbtype->currentIndex() == 0 ? dbsrc_cb->currentText() : dbsrc_le->text();
  krsets.dbuser = dbusr->text();
  krsets.dbpassword = dbpsw->text();
  // Unlike utildir, this folder is kept without a closing separator: /data/kvr/ becomes /data/kvr.
  QString data = kvrdatadir->text();
  if (!data.isEmpty()) {
    data = QDir::toNativeSeparators(data);
    if (data.endsWith(QDir::separator()))
      data.chop(1);
  }
  krsets.datadir = data;
  krsets.use_tend = usetend->isChecked();
  krsets.cssstuc = cssstaucase->isChecked() ? 1 : 0;
  krsets.csschuc = csschaucase->isChecked() ? 1 : 0;
  krsets.lddatefmt = lddatefmt->currentIndex();
  krsets.wfdfmt = wfdfmt->currentIndex();
  krsets.msonems = msonems->isChecked();
  krsets.msenc = msenc->currentIndex();
  krsets.fixst2 = fixst2->isChecked();
  krsets.aluser = aluser->text();
  krsets.alpsw = alpsw->text();
  krsets.alyear1 = alyear1->value();
  krsets.alyear2 = alyear2->value();
  krsets.aly2now = aly2now->isChecked();
  krsets.alchperiod = alchperiod->value();
  krsets.alchtimes = alchtimes->value();

  SaveParams();
  accept();
}

// Writes krsets to the -config- group. Values that came with the command line are skipped, so that
// an override meant for one run does not replace the stored setting.
void configDlg::SaveParams()
{
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), false);
  if (!ini.noError()) {
    message(QStringLiteral("configDlg::SaveParams(): ") + iniwrerror + QStringLiteral(":\n") + ini.getError(), 1);
    return;
  }
  const bool cmdconn = cmdConnection();
  ini.beginGroup(QStringLiteral("-config-"));
  // This parameter is looked up under two names, and either of them keeps the key out of the file.
  if (!hasArg("bo") && !hasArg("outputbyteorder"))
    ini.setValue(QStringLiteral("outputbyteorder"), krsets.outputbyteorder);
  ini.setValue(QStringLiteral("timeformat"), krsets.timeformat);
  if (!langFromCmd())
    ini.setValue(QStringLiteral("lang"), krsets.lang);
  ini.setValue(QStringLiteral("indivbe"), krsets.indivbe);
  ini.setValue(QStringLiteral("utildirtype"), krsets.utildirtype);
  ini.setValue(QStringLiteral("utildir"), QDir::toNativeSeparators(krsets.utildir));
  if (!krsets.cmd_ugi)
    ini.setValue(QStringLiteral("useglobalini"), krsets.useglobalini);
  if (!hasArg("cssstuc"))
    ini.setValue(QStringLiteral("cssstuc"), krsets.cssstuc);
  if (!hasArg("csschuc"))
    ini.setValue(QStringLiteral("csschuc"), krsets.csschuc);
  if (!hasArg("lddatefmt"))
    ini.setValue(QStringLiteral("lddatefmt"), krsets.lddatefmt);
  if (!hasArg("wfdfmt"))
    ini.setValue(QStringLiteral("wfdfmt"), krsets.wfdfmt);
  if (!hasArg("msonems"))
    ini.setValue(QStringLiteral("msonems"), krsets.msonems);
  if (!hasArg("fixst2"))
    ini.setValue(QStringLiteral("fixst2"), krsets.fixst2);
  if (!hasArg("msenc"))
    ini.setValue(QStringLiteral("msenc"), krsets.msenc);
  // User and password are skipped together, so the file never gets one half of a pair from the
  // command line.
  if (!alcmdline) {
    ini.setValue(QStringLiteral("aluser"), krsets.aluser);
    ini.setValue(QStringLiteral("alpsw"), krsets.alpsw);
  }
  ini.setValue(QStringLiteral("alyear1"), krsets.alyear1);
  ini.setValue(QStringLiteral("alyear2"), krsets.alyear2);
  ini.setValue(QStringLiteral("aly2now"), krsets.aly2now);
  ini.setValue(QStringLiteral("alchperiod"), krsets.alchperiod);
  ini.setValue(QStringLiteral("alchtimes"), krsets.alchtimes);
  // A connection set by the command line leaves all the stored database keys as they were, the
  // data folder included.
  if (!cmdconn) {
    ini.beginGroup(QStringLiteral("database"));
    ini.setValue(QStringLiteral("type"), int(qint8(krsets.dbtype)));
    ini.setValue(QStringLiteral("host"), krsets.dbhost);
    ini.setValue(QStringLiteral("port"), krsets.dbport);
    ini.setValue(QStringLiteral("odbc"), krsets.dbodbc);
    ini.setValue(QStringLiteral("user"), krsets.dbuser);
    ini.setValue(QStringLiteral("password"), krsets.dbpassword);
    ini.setValue(QStringLiteral("use_tend"), krsets.use_tend);
    ini.beginGroup(QStringLiteral("data"));
    ini.setValue(QStringLiteral("dir"), QDir::toNativeSeparators(krsets.datadir));
  }
  ini.endGroup();
  // The settings object writes the file when it goes, and only when
  // something changed.
}
