// The main window's part of the settings file dremol.ini: read once at
// start-up after the command line, written once when the window goes.
#include "korblinDlg.h"
#include "korblinDlg_texts.h"

#include "settings/krsets.h"
#include "support/files.h"
#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "support/runparams.h"
#include "support/showmess.h"
#include "wingeom.h"

#include <QComboBox>
#include <QDate>
#include <QDir>

namespace {

// A "lang" text: the part up to the first ':' as a number, else "ru"
// (any case) for Russian and anything else for English.
int langFromText(const QString& text)
{
  bool ok = false;
  const int n = text.section(QLatin1Char(':'), 0, 0).toInt(&ok, 10);
  if (ok)
    return n;
  // The whole text is compared here, not the part before the colon: "RU" gives 1, but "ru:x" gives
  // 0.
  return text.toLower() == QStringLiteral("ru") ? 1 : 0;
}

// A boolean word of the command line: empty is true; "false", "0" and
// "no" are false; anything else is true.
bool boolWord(const QString& text)
{
  // The text is not trimmed, so " no" with a leading blank counts as true.
  const QString t = text.toLower();
  return !(t == QStringLiteral("false") || t == QStringLiteral("0") || t == QStringLiteral("no"));
}

// On text that is no number the result is 0 and ok is false, so a caller has to look at ok before
// it uses the result.
int lowerInt(const QString& text, bool& ok)
{
  return text.toLower().toInt(&ok, 10);
}

// Turns a stored comma list into column widths. A list of exactly `parts` items lacks the width of
// the first column, so `front` is put before it; a list of another length is returned as it was
// read.
QList<int> widthList(const QString& text, int parts, int front)
{
  QList<int> widths;
  // Splitting an empty text would give one empty item and so a single width of -1; the early
  // return gives an empty list instead.
  if (text.isEmpty())
    return widths;
  const QStringList items = text.split(QLatin1Char(','));
  for (const QString& s : items) {
    bool ok = false;
    const int w = s.toInt(&ok, 10);
    // An unreadable item becomes -1 instead of being left out, so that the widths after it stay
    // with their columns: "50,x,70" gives 50, -1, 70.
    widths.append(ok ? w : -1);
  }
  if (items.size() == parts)
    widths.prepend(front);
  return widths;
}

// Joins the current widths in column order, in the form that widthList reads back at the next
// start.
QString widthText(QTableWidget* table)
{
  QStringList parts;
  for (int c = 0; c < table->columnCount(); ++c)
    parts.append(sysfmt.toString(table->columnWidth(c), 0));
  return parts.join(QLatin1Char(','));
}

// The texts of the settings-file messages are set by languageChange, which
// runs after the file has been read; until then the language known so far
// chooses them.
QString readErrorText()
{
  if (!inirderror.isEmpty())
    return inirderror;
  return krsets.lang ? QString::fromUtf8("Ошибка во время чтения ini-файла")
                     : QStringLiteral("Error while reading ini-file");
}

QString writeErrorText()
{
  if (!iniwrerror.isEmpty())
    return iniwrerror;
  return krsets.lang ? QString::fromUtf8("Ошибка во время записи ini-файла")
                     : QStringLiteral("Error while writing ini-file");
}

// The keys that cmdOverride handles. LoadParams goes through them when the settings file can't be
// read; a key added to cmdOverride but not here would lose its command line value in that case.
const char* const overrideKeys[] = {"outputbyteorder", "lang",   "cssstuc", "csschuc", "lddatefmt",
                                    "wfdfmt",          "msonems", "msenc",  "fixst2"};

} // namespace

// Takes one setting from the command line into krsets. True means that the value is set and the
// caller must not read the file for it; false means that krsets is unchanged and the file's value
// or its default applies.
bool korblinDlg::cmdOverride(const QString& key)
{
  const QVector<trunparam>& rp = krsets.runparams;
  auto find = [&](const char* name) {
    const int i = findrpm(rp, QString::fromLatin1(name), 0, true);
    // An entry without fromcmd counts as not found, which leaves the setting to the file.
    return i >= 0 && rp[i].fromcmd ? i : -1;
  };
  int i = -1;
  bool ok = false;
  if (key == QLatin1String("outputbyteorder")) {
    // The short name is asked first, so "bo" wins when both names are on the command line.
    i = find("bo");
    if (i < 0)
      i = find("outputbyteorder");
    if (i < 0)
      return false;
    const QString v = rp[i].value.toLower();
    const int n = lowerInt(v, ok);
    // A number is stored as it stands. Otherwise the words for big endian give 1 and other text
    // gives 0: "BE" becomes "be" and gives 1, "le" gives 0.
    if (ok)
      krsets.outputbyteorder = n;
    else
      krsets.outputbyteorder = (v == QLatin1String("be") || v == QLatin1String("big_endian") ||
                                v == QLatin1String("big-endian") || v == QLatin1String("bigendian"))
                                   ? 1
                                   : 0;
    return true;
  }
  if (key == QLatin1String("lang")) {
    if ((i = find("lang")) < 0)
      return false;
    krsets.lang = langFromText(rp[i].value);
    return true;
  }
  if (key == QLatin1String("cssstuc") || key == QLatin1String("csschuc") || key == QLatin1String("msonems") ||
      key == QLatin1String("fixst2")) {
    // These four have the same name on the command line as in the file, so the key itself is
    // looked up.
    if ((i = find(key.toLatin1().constData())) < 0)
      return false;
    // A switch given without a value has an empty text, which boolWord reads as true.
    const bool b = boolWord(rp[i].value);
    if (key == QLatin1String("cssstuc"))
      krsets.cssstuc = b;
    else if (key == QLatin1String("csschuc"))
      krsets.csschuc = b;
    else if (key == QLatin1String("msonems"))
      krsets.msonems = b;
    else
      krsets.fixst2 = b;
    return true;
  }
  if (key == QLatin1String("lddatefmt")) {
    if ((i = find("lddatefmt")) < 0)
      return false;
    const int n = rp[i].value.toInt(&ok, 10);
    // Text that is no number is treated as if the parameter had not been given, so the file's
    // value applies.
    if (!ok)
      return false;
    krsets.lddatefmt = n;
    return true;
  }
  if (key == QLatin1String("wfdfmt")) {
    if ((i = find("wfdfmt")) < 0)
      return false;
    const QString v = rp[i].value.toLower();
    const int n = lowerInt(v, ok);
    // A number is taken directly and a word is translated: "2" and "F8" both give 2. An unknown
    // word gives 0 and still counts as set, so the file is not asked.
    if (ok)
      krsets.wfdfmt = n;
    else if (v == QLatin1String("i2") || v == QLatin1String("shortint") || v == QLatin1String("short"))
      krsets.wfdfmt = 1;
    else if (v == QLatin1String("f8") || v == QLatin1String("double"))
      krsets.wfdfmt = 2;
    else if (v == QLatin1String("f4") || v == QLatin1String("float"))
      krsets.wfdfmt = 3;
    else if (v == QLatin1String("a0") || v == QLatin1String("ascii"))
      krsets.wfdfmt = 4;
    else
      krsets.wfdfmt = 0;
    return true;
  }
  if (key == QLatin1String("msenc")) {
    if ((i = find("msenc")) < 0)
      return false;
    const QString v = rp[i].value.toLower();
    if (v == QLatin1String("s1") || v == QLatin1String("steim1"))
      krsets.msenc = 1;
    else if (v == QLatin1String("i32") || v == QLatin1String("int32"))
      krsets.msenc = 2;
    else
      krsets.msenc = 0;
    // Reached for unknown words too: they have set msenc to 0, and the file's value is not used.
    return true;
  }
  return false;
}

void korblinDlg::LoadParams(tnrts_server& server, QStringList& stations)
{
  // Has to come before the file is read, because the cmd_ flags and run parameters tested below
  // decide which stored values are skipped.
  LoadCmdParams(server, stations);

  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), true);
  if (!ini.noError()) {
    tellUser(QStringLiteral("korblinDlg::LoadParams(): ") + readErrorText() + QStringLiteral(":\n") + ini.getError(),
             1);
    // Without a file the command line still counts; other settings keep the values they had.
    for (const char* key : overrideKeys)
      cmdOverride(QString::fromLatin1(key));
    // The return below skips the same step further down, so it is done here as well.
    if (krsets.cmd_destspec) {
      krsets.useglobalini = false;
      krsets.cmd_ugi = true;
    }
    return;
  }

  ini.beginGroup(QStringLiteral("-config-"));
  if (!krsets.cmd_times) {
    server.id = ini.value(QStringLiteral("serverind"), 1).toInt();
    server.address = ini.value(QStringLiteral("server"), QString::fromLatin1(DEFAULT_SERVER_HOST)).toString();
    server.port = ini.value(QStringLiteral("port"), DEFAULT_SERVER_PORT).toInt();
    server.protocol = ini.value(QStringLiteral("protocol"), 0).toInt();
  }
  if (!cmdOverride(QStringLiteral("outputbyteorder")))
    krsets.outputbyteorder = ini.value(QStringLiteral("outputbyteorder"), 1).toInt();
  krsets.timeformat = ini.value(QStringLiteral("timeformat"), 3).toInt();
  krsets.wfddir = QDir::fromNativeSeparators(ini.value(QStringLiteral("wfddir"), QStringLiteral("./")).toString());
  complpath(krsets.wfddir);
  if (!cmdOverride(QStringLiteral("lang"))) {
    const QString text = ini.value(QStringLiteral("lang"), QStringLiteral("0")).toString();
    krsets.lang = langFromText(text);
    // The file's language text joins the run parameters only if they have no "lang" entry yet,
    // which avoids a second one.
    if (findrpm(krsets.runparams, QStringLiteral("lang"), 0, true) < 0)
      addrpm(krsets.runparams, QStringLiteral("lang"), text, QStringLiteral("-"), true, true);
  }
  krsets.indivbe = ini.value(QStringLiteral("indivbe"), 0).toInt();
  krsets.utildirtype = ini.value(QStringLiteral("utildirtype"), 0).toInt();
  krsets.utildir = ini.value(QStringLiteral("utildir"), QStringLiteral("./")).toString();
  if (!krsets.utildir.isEmpty()) {
    complpath(krsets.utildir);
    krsets.utildir = QDir::toNativeSeparators(krsets.utildir);
  }
  // A destination given in full switches useglobalini off whatever the file says. Otherwise the
  // file decides, unless cmd_ugi shows that the choice was already made.
  if (krsets.cmd_destspec) {
    krsets.useglobalini = false;
    krsets.cmd_ugi = true;
  } else if (!krsets.cmd_ugi) {
    krsets.useglobalini = ini.value(QStringLiteral("useglobalini"), true).toBool();
  }
  if (!cmdOverride(QStringLiteral("cssstuc")))
    krsets.cssstuc = ini.value(QStringLiteral("cssstuc"), false).toBool();
  if (!cmdOverride(QStringLiteral("csschuc")))
    krsets.csschuc = ini.value(QStringLiteral("csschuc"), false).toBool();
  if (!cmdOverride(QStringLiteral("lddatefmt")))
    krsets.lddatefmt = ini.value(QStringLiteral("lddatefmt"), 0).toInt();
  if (!cmdOverride(QStringLiteral("wfdfmt")))
    krsets.wfdfmt = ini.value(QStringLiteral("wfdfmt"), 0).toInt();
  if (!cmdOverride(QStringLiteral("msonems")))
    krsets.msonems = ini.value(QStringLiteral("msonems"), true).toBool();
  if (!cmdOverride(QStringLiteral("msenc")))
    krsets.msenc = ini.value(QStringLiteral("msenc"), 0).toInt();
  if (!cmdOverride(QStringLiteral("fixst2")))
    krsets.fixst2 = ini.value(QStringLiteral("fixst2"), false).toBool();
  // An ArcLink job brings its own user and password.
  if (!(krsets.cmd_times && server.protocol == 3)) {
    krsets.aluser = ini.value(QStringLiteral("aluser"), QStringLiteral("anonymous")).toString();
    krsets.alpsw = ini.value(QStringLiteral("alpsw"), QStringLiteral("")).toString();
  }
  krsets.alyear1 = ini.value(QStringLiteral("alyear1"), 1990).toInt();
  // The default end year is the one after the current year: a first start in 2030 gives 2031.
  krsets.alyear2 = ini.value(QStringLiteral("alyear2"), QDate::currentDate().year() + 1).toInt();
  krsets.aly2now = ini.value(QStringLiteral("aly2now"), true).toBool();
  krsets.alchperiod = ini.value(QStringLiteral("alchperiod"), 10).toInt();
  krsets.alchtimes = ini.value(QStringLiteral("alchtimes"), 90).toInt();
  // With indivbe the times belong to the single server, and resetStaChan puts them into the window
  // after a successful query; the common pair is then not read.
  if (!krsets.indivbe && !krsets.cmd_times) {
    krsets.timebeg = ini.value(QStringLiteral("timebeg"), 0.0).toDouble();
    krsets.timeend = ini.value(QStringLiteral("timeend"), 1.0).toDouble();
  }
  ch_mask = ini.value(QStringLiteral("ch_mask"), QStringLiteral("")).toString();
  sh_mask = ini.value(QStringLiteral("sh_mask"), QStringLiteral("")).toString();
  QString sort = ini.value(QStringLiteral("chan_sort"), QStringLiteral("1,asc,2,asc,0,asc")).toString();
  setSorting(sort, chan_sort);
  sort = ini.value(QStringLiteral("serv_sort"), QStringLiteral("2,asc")).toString();
  setSorting(sort, serv_sort);
  sort = ini.value(QStringLiteral("sta_sort"), QStringLiteral("1,asc,0,asc")).toString();
  setSorting(sort, sta_sort);
  if (!krsets.cmd_dest)
    krsets.write_to = ini.value(QStringLiteral("write_to"), 1).toInt();
  ini.endGroup();

  ini.beginGroup(QStringLiteral("columns width"));
  chanwidths = widthList(ini.value(QStringLiteral("width"), QStringLiteral("")).toString(), 6, 48);
  // Four stored widths lack the first column: "100,120,60,80" becomes 32, 100, 120, 60, 80.
  servwidths = widthList(ini.value(QStringLiteral("serv_width"), QStringLiteral("")).toString(), 4, 32);
  ini.endGroup();

  // The groups are skipped only if all three conditions hold. A write_to of 0 that came from the
  // file still has them read.
  if (!(krsets.cmd_destspec && krsets.cmd_dest && krsets.write_to == 0)) {
    ini.beginGroup(QStringLiteral("database"));
    krsets.dbtype = static_cast<quint8>(ini.value(QStringLiteral("type"), 0).toInt());
    krsets.dbhost = ini.value(QStringLiteral("host"), QStringLiteral("localhost")).toString();
    krsets.dbport = ini.value(QStringLiteral("port"), -1).toInt();
    // Copied before the next line overwrites dbodbc, because the earlier value is the default for
    // three keys.
    const QString def = krsets.dbodbc;
    krsets.dbodbc = ini.value(QStringLiteral("odbc"), def).toString();
    krsets.dbuser = ini.value(QStringLiteral("user"), def).toString();
    krsets.dbpassword = ini.value(QStringLiteral("password"), def).toString();
    krsets.use_tend = ini.value(QStringLiteral("use_tend"), false).toBool();
    ini.endGroup();
    ini.beginGroup(QStringLiteral("data"));
    krsets.datadir = QDir::fromNativeSeparators(ini.value(QStringLiteral("dir"), QStringLiteral("~/DATA")).toString());
    if (!krsets.datadir.isEmpty())
      krsets.datadir = QDir::toNativeSeparators(krsets.datadir);
    ini.endGroup();
  }
}

// Collects the window's present state into the settings object and saves it at the end. What a
// command line job brought for its own run (server, times, channel selection, destination) is left
// out, so that the stored choices survive it.
void korblinDlg::SaveParams()
{
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), false);
  if (!ini.noError()) {
    tellUser(QStringLiteral("korblinDlg::SaveParams(): ") + writeErrorText() + QStringLiteral(":\n") + ini.getError(),
             1);
    return;
  }
  // This is the server chosen in the box, or the built-in default one if none is chosen.
  tnrts_server server = cserv(-1);
  // krsets follows the box in every case; only the writing to the file further down depends on
  // cmd_dest.
  krsets.write_to = dest->currentIndex();

  ini.beginGroup(QStringLiteral("-config-"));
  if (!krsets.cmd_times) {
    ini.setValue(QStringLiteral("serverind"), server.id);
    ini.setValue(QStringLiteral("server"), server.address);
    ini.setValue(QStringLiteral("port"), server.port);
    ini.setValue(QStringLiteral("protocol"), server.protocol);
  }
  QString dir = QDir::toNativeSeparators(krsets.wfddir);
  complpath(dir);
  ini.setValue(QStringLiteral("wfddir"), dir);
  // Must come before krsets.timebeg and timeend are used, both just below and, with indivbe, in
  // saveServerState near the end.
  StoreTimes();
  if (!krsets.cmd_times && !krsets.indivbe) {
    ini.setValue(QStringLiteral("timebeg"), krsets.timebeg);
    ini.setValue(QStringLiteral("timeend"), krsets.timeend);
  }
  ini.setValue(QStringLiteral("ch_mask"), ch_mask);
  ini.setValue(QStringLiteral("sh_mask"), sh_mask);
  ini.setValue(QStringLiteral("chan_sort"), getSorting(IDC_CHAN));
  ini.setValue(QStringLiteral("serv_sort"), getSorting(servers));
  ini.setValue(QStringLiteral("sta_sort"), getSorting(IDC_STA));
  if (!krsets.cmd_dest)
    ini.setValue(QStringLiteral("write_to"), krsets.write_to);
  ini.endGroup();

  ini.beginGroup(QStringLiteral("columns width"));
  ini.setValue(QStringLiteral("width"), widthText(IDC_CHAN));
  ini.setValue(QStringLiteral("serv_width"), widthText(servers));
  ini.endGroup();

  saveWin(this, &ini, QStringLiteral("window"), normx, normy, normw, normh);

  // The common list goes into this file and the server's own state through saveServerState, which
  // keeps the stored selection when a failed query has left no inventory.
  if (!krsets.cmd_times) {
    nrtsinfo.SaveChannelListToIni(nullptr, &ini);
    saveServerState(server);
  }

  QString error;
  // A failed save is only reported. In an automatic run tellUser prints the text to stderr, so no
  // box waits for an answer while the window goes.
  if (!ini.save(&error))
    tellUser(QStringLiteral("korblinDlg::SaveParams(): ") + writeErrorText() + QStringLiteral(":\n") + error, 1);
}
