// The command line's complete job, its output kind and output, and the
// automatic-run flag. No command-line error is reported: an argument that
// does not parse is ignored, a job that does not parse leaves the program
// interactive.
#include "korblinDlg.h"

#include "settings/krsets.h"
#include "support/runparams.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTime>

#include <limits>

namespace {

// The value in lower case: empty is true; "false", "0" and "no" are false;
// anything else is true.
bool boolWord(const QString& value)
{
  const QString v = value.toLower();
  return !(v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no"));
}

// The items of a value cut at ':'. Only text followed by a ':' forms an
// item; rest() is everything after the last item taken.
class ItemReader
{
public:
  explicit ItemReader(const QString& text) : text_(text) {}

  bool next(QString& item)
  {
    const int colon = text_.indexOf(QLatin1Char(':'), pos_);
    if (colon < 0)
      return false;
    item = text_.mid(pos_, colon - pos_);
    pos_ = colon + 1;
    return true;
  }
  // The text up to (not including) the ':' that ended the last item.
  QString taken() const { return text_.left(pos_ - 1); }
  QString rest() const { return text_.mid(pos_); }

private:
  const QString& text_;
  int pos_ = 0;
};

bool utcDateTime(const QString& text, QDateTime& dt)
{
  // Date and time apart, so that no local-time rule can shift or refuse it.
  if (text.size() != 19 || text.at(10) != QLatin1Char('-'))
    return false;
  const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime t = QTime::fromString(text.mid(11), QStringLiteral("HH-mm-ss"));
  if (!d.isValid() || !t.isValid())
    return false;
  dt = QDateTime(d, t, Qt::UTC);
  return true;
}

int protocolCode(const QString& word)
{
  const QString w = word.toLower();
  if (w == QLatin1String("i") || w == QLatin1String("isi"))
    return 0;
  if (w == QLatin1String("x") || w == QLatin1String("xfer"))
    return 1;
  if (w == QLatin1String("s") || w == QLatin1String("sl") || w == QLatin1String("slink") ||
      w == QLatin1String("seedlink"))
    return 2;
  if (w == QLatin1String("a") || w == QLatin1String("al") || w == QLatin1String("alink") ||
      w == QLatin1String("arclink"))
    return 3;
  return -1;
}

// END: a duration (integer and h, m or s), a time of day "HH-mm-ss" on
// START's date, or a date-time. False when it is none of them or when the
// duration does not fit in 32 bits. Whether END lies after START is for
// "Get data" to check, which ends an automatic run with its reason.
bool endTime(const QString& text, const QDateTime& start, QDateTime& end)
{
  if (text.isEmpty())
    return false;
  const QChar unit = text.at(text.size() - 1).toLower();
  if (unit == QLatin1Char('h') || unit == QLatin1Char('m') || unit == QLatin1Char('s')) {
    bool ok = false;
    const qint64 n = text.left(text.size() - 1).toLongLong(&ok, 10);
    if (!ok)
      return false;
    const qint64 scale = unit == QLatin1Char('h') ? 3600 : unit == QLatin1Char('m') ? 60 : 1;
    const qint64 limit = std::numeric_limits<qint32>::max() / scale;
    if (n > limit || n < -limit)
      return false;
    end = start.addSecs(n * scale);
  } else if (text.size() == 8) {
    const QTime t = QTime::fromString(text, QStringLiteral("HH-mm-ss"));
    if (!t.isValid())
      return false;
    end = QDateTime(start.date(), t, Qt::UTC);
  } else if (!utcDateTime(text, end)) {
    return false;
  }
  return true;
}

struct Job {
  tnrts_server server;
  QString user, password;
  double timebeg = 0, timeend = 0;
};

// The value of "s": HOST:PORT:PROTOCOL[:USER:PASSWORD]:ITEMS:START:END.
bool parseJob(const QString& value, Job& job, QStringList& stations)
{
  enum State { Host, Port, Protocol, User, Password, Items, Location };
  ItemReader r(value);
  State state = Host;
  int pairs = 0;
  bool marker = false;
  QString item;
  while (r.next(item)) {
    switch (state) {
    case Host:
      if (value.startsWith(QLatin1Char(':')))
        return false;
      job.server.address = item;
      state = Port;
      break;
    case Port: {
      bool ok = false;
      job.server.port = item.toInt(&ok, 10);
      if (!ok)
        return false;
      state = Protocol;
      break;
    }
    case Protocol:
      job.server.protocol = protocolCode(item);
      if (job.server.protocol < 0)
        return false;
      job.server.name = r.taken();
      job.server.id = 1;
      state = job.server.protocol == 3 ? User : Items;
      break;
    case User:
      job.user = item.isEmpty() ? QStringLiteral("anonymous") : item;
      state = Password;
      break;
    case Password:
      job.password = item;
      state = Items;
      break;
    case Items:
      if (item.size() == 19) {
        if (pairs < 1)
          return false;
        QDateTime start, end;
        if (!utcDateTime(item, start) || !endTime(r.rest(), start, end))
          return false;
        job.timebeg = start.toMSecsSinceEpoch() / 1000.0;
        job.timeend = end.toMSecsSinceEpoch() / 1000.0;
        return true;
      }
      if (item.isEmpty() || item.size() > 19)
        return false;
      if (item.at(0) == QLatin1Char('!') || item.at(0) == QLatin1Char('#')) {
        if (marker && pairs < 1)
          return false;
        stations.append(QLatin1Char('!') + item.mid(1));
        marker = true;
        pairs = 0;
        break;
      }
      if (!marker)
        return false;
      ++pairs;
      stations.append(item);
      state = Location;
      break;
    case Location:
      if (item.size() > 18)
        return false;
      stations.append(item);
      state = Items;
      break;
    }
  }
  return false;
}

int outputKind(const QString& word)
{
  static const char* const css[] = {"w", "c", "wf", "css", "css3", "wfd", "wfdisk", "wfdisc"};
  static const char* const mseed[] = {"m", "s", "ms", "mseed", "seed", "miniseed", "mini-seed"};
  const QString w = word.toLower();
  for (const char* c : css)
    if (w == QLatin1String(c))
      return 1;
  for (const char* m : mseed)
    if (w == QLatin1String(m))
      return 2;
  if (w == QLatin1String("kvr"))
    return 0;
  return -1;
}

int dbTypeCode(const QString& type)
{
  static const struct {
    const char* name;
    int code;
  } types[] = {{"odbc", 0},     {"sqlite", 1},    {"mysql", 2},     {"mariadb", 2},   {"postgres", 3},
               {"postgresql", 3}, {"oracle", 4},  {"ora", 4},       {"sybase", 5},    {"sqlite2", 6},
               {"interbase", 7}, {"firebird", 7}, {"ibmdb2", 8},    {"mdb", 9}};
  for (const auto& t : types)
    if (type == QLatin1String(t.name))
      return t.code;
  return -1;
}

// TYPE[:HOST:PORT]:ODBC:USER:PASSWORD:USE_TEND:DATADIR into krsets; false
// (krsets untouched) when the argument is not complete and valid.
bool parseDatabase(const QString& spec, const QString& credential)
{
  if (spec.startsWith(QLatin1Char(':')))
    return false;
  ItemReader r(spec);
  QString item;
  if (!r.next(item))
    return false;
  const int type = dbTypeCode(item);
  if (type < 0)
    return false;
  QString host = QStringLiteral("localhost");
  int port = -1;
  if (type != 0 && type != 1 && type != 6 && type != 9) {
    if (!r.next(item))
      return false;
    if (!item.isEmpty())
      host = item;
    if (!r.next(item))
      return false;
    bool ok = false;
    port = item.toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535)
      return false;
  }
  QString texts[3];
  for (QString& t : texts) {
    if (!r.next(item))
      return false;
    t = item.isEmpty() ? credential : item;
  }
  if (!r.next(item))
    return false;
  const bool useTend = boolWord(item);
  QString datadir = r.rest();
  if (datadir.isEmpty())
    datadir = QStringLiteral("~/DATA");

  krsets.dbtype = static_cast<quint8>(type);
  krsets.dbhost = host;
  krsets.dbport = port;
  krsets.dbodbc = texts[0];
  krsets.dbuser = texts[1];
  krsets.dbpassword = texts[2];
  krsets.use_tend = useTend;
  krsets.datadir = QDir::toNativeSeparators(QDir::fromNativeSeparators(datadir));
  return true;
}

} // namespace

void korblinDlg::LoadCmdParams(tnrts_server& server, QStringList& stations)
{
  readCmdLine(server, stations);
}

void korblinDlg::readCmdLine(tnrts_server& server, QStringList& stations)
{
  const QVector<trunparam>& rp = krsets.runparams;
  // Nothing has read the settings file yet: the database texts still hold
  // the built-in default credential.
  const QString credential = krsets.dbodbc;

  int i = findrpm(rp, QStringLiteral("s"), 0, true);
  if (i >= 0 && rp[i].isopt) {
    Job job;
    QStringList items;
    if (parseJob(rp[i].value, job, items)) {
      server = job.server;
      stations = items;
      krsets.timebeg = job.timebeg;
      krsets.timeend = job.timeend;
      if (job.server.protocol == 3) {
        krsets.aluser = job.user;
        krsets.alpsw = job.password;
      }
      krsets.cmd_times = true;
    }
  }

  for (const char* name : {"d", "dest", "write_to"}) {
    i = findrpm(rp, QString::fromLatin1(name), 0, true);
    if (i < 0)
      continue;
    if (rp[i].isopt) {
      const int kind = outputKind(rp[i].value);
      if (kind >= 0) {
        krsets.write_to = kind;
        krsets.cmd_dest = true;
      }
    }
    break;
  }

  for (const char* name : {"ugi", "usegi", "useglobalini"}) {
    i = findrpm(rp, QString::fromLatin1(name), 0, true);
    if (i >= 0) {
      krsets.cmd_ugi = true;
      krsets.useglobalini = boolWord(rp[i].value);
      break;
    }
  }

  if (krsets.cmd_times && krsets.cmd_dest) {
    for (i = rp.size() - 1; i >= 0 && rp[i].isopt; --i) {
    }
    if (i >= 0) {
      const QString spec = rp[i].name;
      if (krsets.write_to == 1 || krsets.write_to == 2) {
        krsets.destpath = QDir::fromNativeSeparators(spec);
        krsets.cmd_destspec = true;
      } else if (parseDatabase(spec, credential)) {
        krsets.cmd_destspec = true;
      } else {
        krsets.cmd_dest = false;
      }
    }
  }

  krsets.autorun =
      krsets.cmd_times && krsets.cmd_dest && (krsets.cmd_destspec || (krsets.cmd_ugi && krsets.useglobalini));
}
