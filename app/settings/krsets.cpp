/*
 * Defines the process-wide settings record, the STEIM2 difference limit and the null wfdisc
 * record. The first two hold zeros until initkrsets() fills them, while the null record is built
 * during static initialisation and is constant afterwards.
 */
#include "krsets.h"

#include "kvrdb/mysettings.h"

// Zero-initialised storage: numbers 0, flags false, pointers null, texts
// empty, until initkrsets() runs.
tkrsets krsets;

qint64 two30_64 = 0;

static cssio_wfdisc64q nullWfdisc()
{
  cssio_wfdisc64q w;
  w.sta = "-";
  w.chan = "-";
  w.time = -9999999999.999;
  w.wfid = -1;
  w.chanid = -1;
  w.jdate = -1;
  w.endtime = -9999999999.999;
  w.nsamp = -1;
  w.samprate = -1.0;
  w.calib = 0.0;
  w.calper = -1.0;
  w.instype = "-";
  w.segtype = '-';
  w.datatype = "-";
  w.wrdsize = -1;
  w.order = 0;
  w.isint = 1;
  w.clip = '-';
  w.dir = QStringLiteral("-");
  w.dfile = QStringLiteral("-");
  w.foff = -1;
  w.commid = -1;
  w.lddate = "-";
  return w;
}

// A static object in another source file must not copy this while it is being constructed, since
// the order of initialisation between source files is not fixed.
const cssio_wfdisc64q cssio_wfdisc_null64q = nullWfdisc();

void initkrsets()
{
  // The database library's built-in credential, never logged or shown.
  const QString defaultCredential = QLatin1String(kvr_default_credential);

  // Fields are set one by one because assigning a fresh tkrsets would wipe the codecs and appdir
  // that main stored earlier.
  tkrsets& k = krsets;
  k.outputbyteorder = 0;
  k.timeformat = 0;
  k.lang = 1;
  k.indivbe = 0;
  k.utildirtype = 0;
  k.utildir.clear();
  k.useglobalini = true;
  k.dbtype = 0;
  k.dbhost = QStringLiteral("localhost");
  k.dbodbc = defaultCredential;
  k.dbuser = defaultCredential;
  k.dbpassword = defaultCredential;
  k.datadir.clear();
  k.dbport = -1;
  k.use_tend = false;
  k.cssstuc = 0;
  k.csschuc = 0;
  k.lddatefmt = 0;
  k.wfdfmt = 0;
  k.write_to = 1;
  k.msonems = true;
  k.msenc = 0;
  k.fixst2 = false;
  k.aluser = QStringLiteral("anonymous");
  k.alpsw.clear();
  k.alchperiod = 5;
  k.alchtimes = 10;
  k.alyear1 = 0;
  k.alyear2 = 0;
  k.aly2now = true;
  k.txt_timeout.clear();
  k.unit_sec.clear();
  k.unit_min.clear();
  k.unit_hour.clear();
  k.unit_s.clear();
  k.unit_bytes.clear();
  k.unit_kbytes.clear();
  k.unit_mbytes.clear();
  k.txt_received.clear();
  k.txt_speed.clear();
  k.txt_untilfinish.clear();
  k.timebeg = 0.0;
  k.timeend = 1.0;
  k.wfddir = QStringLiteral("./");
  // A second call would also put this back to "./", and getIniName would then look for the server
  // files there.
  k.inidir = QStringLiteral("./");
  k.runparams.clear();
  k.cmd_times = false;
  k.cmd_dest = false;
  k.cmd_destspec = false;
  k.cmd_ugi = false;
  k.destpath.clear();
  k.autorun = false;

  // 536870911, the largest positive value of a 30-bit signed difference, the widest that STEIM2
  // can pack.
  two30_64 = (qint64(1) << 29) - 1;
}
