// The command line's job, output kind, output and overrides: argument
// vectors in, krsets, the job's server and its station list out.
#include "windows/korblinDlg.h"
#include "settings/krsets.h"
#include "support/runparams.h"

#include "support/showmess.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2011-03-11 05:46:00 UTC.
const double kStart = 1299822360.0;
// Stops at the colon before END, so a row adds only its END. The channel is followed by an empty
// location, which is why the expected station lists end in a bare separator.
const char* const kJob = "-s=HOST:39136:ISI:!ABC:BHZ::2011-03-11-05-46-00:";

// Holds what readCmdLine hands back through its arguments. The window, the output kind and the
// flags land in the global krsets, so a test must read those before the next call of run.
struct Outcome {
  tnrts_server server;
  QStringList stations;
};

// Takes the arguments without the program name, which it puts in front itself. The parse has two
// steps: getrunparams splits the vector into krsets.runparams, then readCmdLine interprets them.
Outcome run(const std::vector<std::string>& args)
{
  // Resets the global settings first, so that nothing an earlier row parsed can make a later one
  // pass.
  initkrsets();
  QStringList argv{QStringLiteral("korblin_Qt")};
  for (const std::string& a : args)
    argv << QString::fromStdString(a);
  getrunparams(krsets.runparams, argv);
  Outcome o;
  // The -1 marks a server nobody filled in: a refused job must leave the id at -1, while a job
  // sets it to 1.
  o.server.id = -1;
  o.server.port = -1;
  o.server.protocol = -1;
  korblinDlg::readCmdLine(o.server, o.stations);
  return o;
}

std::string job(const std::string& end)
{
  return std::string(kJob) + end;
}

} // namespace

// A refused row must leave no trace: no server id and no window. An accepted row is compared by
// the length of its window and its station list.
TEST(CmdLine, JobTable)
{
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool job;
    // Negative when END lies before START. START is 20760 s into its day, so 07-00-00 (25200 s)
    // gives 4440 and 00-30-00 (1800 s) gives -18960, still on the same date.
    double seconds;       // END - START when job
    // Three entries for each group: the station with its marker, the channel and the location,
    // which may be empty.
    const char* stations; // joined by '|'
  };
  // The two rows on hours stand on either side of the signed 32-bit limit of 2147483647 s: 596523h
  // is 2147482800 s and is taken, 596524h is 2147486400 s and is refused.
  const Row rows[] = {
      {"sample job", {job("2h")}, true, 7200, "!ABC|BHZ|"},
      {"minutes", {job("30m")}, true, 1800, "!ABC|BHZ|"},
      {"upper-case seconds", {job("90S")}, true, 90, "!ABC|BHZ|"},
      {"time of day after START", {job("07-00-00")}, true, 4440, "!ABC|BHZ|"},
      {"time of day before START", {job("00-30-00")}, true, -18960, "!ABC|BHZ|"},
      {"date-time", {job("2011-03-12-05-46-00")}, true, 86400, "!ABC|BHZ|"},
      // Jobs whose window "Get data" refuses are jobs all the same: the
      // check there ends an automatic run with its reason.
      {"END before START", {job("2011-03-10-05-46-00")}, true, -86400, "!ABC|BHZ|"},
      {"zero duration", {job("0s")}, true, 0, "!ABC|BHZ|"},
      {"END equal to START", {job("2011-03-11-05-46-00")}, true, 0, "!ABC|BHZ|"},
      {"START before 1970", {"-s=H:1:isi:!A:BHZ::1969-12-31-23-00-00:2h"}, true, 7200, "!A|BHZ|"},
      {"negative duration", {job("-5m")}, true, -300, "!ABC|BHZ|"},
      {"duration beyond 32 bits", {job("596524h")}, false, 0, ""},
      {"largest hours", {job("596523h")}, true, 596523.0 * 3600, "!ABC|BHZ|"},
      {"fractional duration", {job("1.5h")}, false, 0, ""},
      {"empty END", {job("")}, false, 0, ""},
      {"unknown END form", {job("2h30m")}, false, 0, ""},
      {"invalid END date", {job("2011-02-30-00-00-00")}, false, 0, ""},
      {"invalid START", {"-s=H:1:isi:!A:BHZ::2011-02-29-05-46-00:1h"}, false, 0, ""},
      {"marker #", {"-s=H:1:x:#XX_ABC:BHZ:00:HHZ::2011-03-11-05-46-00:1h"}, true, 3600, "!XX_ABC|BHZ|00|HHZ|"},
      {"two groups", {"-s=H:1:sl:!A:BHZ::!B:LHZ:10:2011-03-11-05-46-00:1h"}, true, 3600, "!A|BHZ||!B|LHZ|10"},
      {"group without pair before marker", {"-s=H:1:isi:!A:!B:BHZ::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"group without pair before START", {"-s=H:1:isi:!A:BHZ::!B:2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"19 characters after a marker", {"-s=H:1:isi:!A:BHZ12345678901234567:x::2011-03-11-05-46-00:1h"}, false, 0,
       ""},
      {"20-character item", {"-s=H:1:isi:!A:BHZ123456789012345678::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"empty channel", {"-s=H:1:isi:!A:::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"18-character location", {"-s=H:1:isi:!A:BHZ:123456789012345678:2011-03-11-05-46-00:1h"}, true, 3600,
       "!A|BHZ|123456789012345678"},
      {"19-character location", {"-s=H:1:isi:!A:BHZ:1234567890123456789:2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"channel before any marker", {"-s=H:1:isi:BHZ::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"unknown protocol", {"-s=H:1:ftp:!A:BHZ::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"port not an integer", {"-s=H:p1:isi:!A:BHZ::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"empty host", {"-s=:1:isi:!A:BHZ::2011-03-11-05-46-00:1h"}, false, 0, ""},
      {"no colon", {"-s=3"}, false, 0, ""},
      {"plain s first", {"s=3", job("2h")}, false, 0, ""},
  };
  for (const Row& r : rows) {
    const Outcome o = run(r.args);
    EXPECT_EQ(krsets.cmd_times, r.job) << r.what;
    // Also taken when a job was expected but refused: the line above has then already failed, and
    // comparing the values would only add noise.
    if (!r.job || !krsets.cmd_times) {
      EXPECT_EQ(o.server.id, -1) << r.what;
      EXPECT_EQ(krsets.timebeg, 0.0) << r.what;
      continue;
    }
    EXPECT_EQ(o.server.id, 1) << r.what;
    // Exact comparison of doubles is sound here, because every time is a whole number of seconds
    // far below the precision limit.
    EXPECT_EQ(krsets.timeend - krsets.timebeg, r.seconds) << r.what;
    EXPECT_EQ(o.stations.join('|').toStdString(), r.stations) << r.what;
    // A job alone, without an output kind, never starts an automatic run.
    EXPECT_FALSE(krsets.autorun) << r.what;
  }
}

// The name keeps host, port and protocol as they were typed, upper case included, while the
// protocol itself is turned into a number, 0 for ISI.
TEST(CmdLine, SampleJobServerAndWindow)
{
  const Outcome o = run({job("2h")});
  ASSERT_TRUE(krsets.cmd_times);
  EXPECT_EQ(o.server.address, "HOST");
  EXPECT_EQ(o.server.name, "HOST:39136:ISI");
  EXPECT_EQ(o.server.port, 39136);
  EXPECT_EQ(o.server.protocol, 0);
  EXPECT_EQ(krsets.timebeg, kStart);
  EXPECT_EQ(krsets.timeend, kStart + 7200);
  EXPECT_FALSE(krsets.cmd_dest);

  // END as a time of day keeps START's date.
  run({"-s=H:1:isi:!A:BHZ::2011-03-11-05-46-00:23-59-59"});
  // Taking 5 h 46 min from START gives midnight of its day, and 86399 s more is 23:59:59 of the
  // same day.
  EXPECT_EQ(krsets.timeend, kStart - (5 * 3600 + 46 * 60) + 86399);
}

// This protocol has two more fields, user and password, between the protocol and the first marker.
// An empty user becomes "anonymous", an empty password stays empty, and neither goes into the
// server's name.
TEST(CmdLine, ArclinkUserAndPassword)
{
  struct Row {
    const char* value;
    bool job;
    const char* name;
    const char* user;
    const char* password;
  };
  const Row rows[] = {
      {"-s=al.example:18001:ARCLINK::pw:!GE_APE:BHZ::2011-03-11-05-46-00:10m", true, "al.example:18001:ARCLINK",
       "anonymous", "pw"},
      {"-s=al.example:18001:a:me::!APE:BHZ::2011-03-11-05-46-00:10m", true, "al.example:18001:a", "me", ""},
      // Without user and password fields the marker and the channel are
      // taken for them, and the location code cannot start a group.
      {"-s=al.example:18001:a:!APE:BHZ::2011-03-11-05-46-00:10m", false, "", "anonymous", ""},
  };
  for (const Row& r : rows) {
    const Outcome o = run({r.value});
    EXPECT_EQ(krsets.cmd_times, r.job) << r.value;
    // Checked for the refused row too: the "!APE" read in the user's place must not stay behind in
    // the settings.
    EXPECT_EQ(krsets.aluser.toStdString(), r.user) << r.value;
    EXPECT_EQ(krsets.alpsw.toStdString(), r.password) << r.value;
    if (r.job) {
      EXPECT_EQ(o.server.protocol, 3) << r.value;
      EXPECT_EQ(o.server.name.toStdString(), r.name) << r.value;
    }
  }
}

// An automatic run needs a job, an output kind and a place to write to. The rows take away one of
// them at a time and look at the three flags separately.
TEST(CmdLine, OutputKindAndPath)
{
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool dest;
    int write_to;
    bool destspec;
    const char* destpath;
    bool autorun;
  };
  // The kinds are 0 for kvr, 1 for wfdisc or css3 and 2 for Mini-SEED. A plain argument is cut at
  // its equals sign, so "a=b" names the output "a". For kvr, switching the global settings on
  // replaces the destination: autorun is set though cmd_destspec is not.
  const Row rows[] = {
      {"wfdisc with path", {job("2h"), "-d=w", "out/run1"}, true, 1, true, "out/run1", true},
      {"mini-seed word", {job("2h"), "--dest=Mini-SEED", "a=b"}, true, 2, true, "a", true},
      {"last plain argument wins", {"first", job("2h"), "-write_to=css3", "x/y", "-lang=ru"}, true, 1, true,
       "x/y", true},
      {"no plain argument", {job("2h"), "-d=w"}, true, 1, false, "", false},
      {"unknown word", {job("2h"), "-d=zip", "out"}, false, 1, false, "", false},
      {"d without hyphen", {job("2h"), "d=w", "-dest=w", "out"}, false, 1, false, "", false},
      {"kind without job", {"-d=m", "out"}, true, 2, false, "", false},
      {"kvr with ugi", {job("2h"), "-d=kvr", "-ugi"}, true, 0, false, "", true},
      {"kvr with ugi=no", {job("2h"), "-d=kvr", "-ugi=no"}, true, 0, false, "", false},
      {"kvr alone", {job("2h"), "-d=kvr"}, true, 0, false, "", false},
  };
  for (const Row& r : rows) {
    run(r.args);
    EXPECT_EQ(krsets.cmd_dest, r.dest) << r.what;
    // Without an accepted kind the number in the row is only a filler, so it is not compared.
    if (r.dest) {
      EXPECT_EQ(krsets.write_to, r.write_to) << r.what;
    }
    EXPECT_EQ(krsets.cmd_destspec, r.destspec) << r.what;
    if (r.destspec) {
      EXPECT_EQ(krsets.destpath.toStdString(), r.destpath) << r.what;
    }
    EXPECT_EQ(krsets.autorun, r.autorun) << r.what;
  }
}

// The fields are type, host, port, source, user, password, use_tend and data folder. The folder
// comes last and takes the rest of the text, so "/srv/data:x" keeps its colon.
TEST(CmdLine, DatabaseSpecification)
{
  // The comma runs initkrsets before the field is read, so cred is the built-in value, which
  // source, user and password share.
  const QString cred = (initkrsets(), krsets.dbodbc);
  // An empty built-in value could not be told from a field that the parser had emptied.
  ASSERT_FALSE(cred.isEmpty());

  // Every field after the type is empty: each setting must keep its built-in value and not become
  // blank.
  run({job("2h"), "-d=kvr", "odbc:::::"});
  EXPECT_TRUE(krsets.cmd_dest);
  EXPECT_TRUE(krsets.cmd_destspec);
  EXPECT_TRUE(krsets.autorun);
  EXPECT_EQ(krsets.dbtype, 0);
  EXPECT_EQ(krsets.dbhost, "localhost");
  EXPECT_EQ(krsets.dbport, -1);
  EXPECT_EQ(krsets.dbodbc, cred);
  EXPECT_EQ(krsets.dbuser, cred);
  EXPECT_EQ(krsets.dbpassword, cred);
  EXPECT_TRUE(krsets.use_tend);
  EXPECT_EQ(krsets.datadir, QDir::toNativeSeparators("~/DATA"));

  run({job("2h"), "-d=kvr", "postgres:db.local:5433:kvr:alice:s3cret:no:/srv/data:x"});
  EXPECT_TRUE(krsets.cmd_destspec);
  EXPECT_EQ(krsets.dbtype, 3);
  EXPECT_EQ(krsets.dbhost, "db.local");
  EXPECT_EQ(krsets.dbport, 5433);
  EXPECT_EQ(krsets.dbodbc, "kvr");
  EXPECT_EQ(krsets.dbuser, "alice");
  EXPECT_EQ(krsets.dbpassword, "s3cret");
  EXPECT_FALSE(krsets.use_tend);
  EXPECT_EQ(krsets.datadir, "/srv/data:x");

  run({job("2h"), "-d=kvr", "mysql::0:a:b:c:1:"});
  EXPECT_TRUE(krsets.cmd_destspec);
  EXPECT_EQ(krsets.dbhost, "localhost");
  // A typed 0 is kept as a port and differs from an empty field, which gives -1.
  EXPECT_EQ(krsets.dbport, 0);

  // Refused in turn: an upper-case type, one colon too few, an empty type, a port above 65535, a
  // port that is no number, and a type with no fields.
  const char* const bad[] = {"ODBC:::::", "odbc::::", ":odbc:::::", "mysql:h:65536:a:b:c:1:d",
                             "mysql:h:p:a:b:c:1:d", "sqlite"};
  for (const char* spec : bad) {
    run({job("2h"), "-d=kvr", spec});
    // A bad specification cancels the output kind as well, although "-d=kvr" is valid by itself,
    // so no automatic run can start towards a half-described database.
    EXPECT_FALSE(krsets.cmd_dest) << spec;
    EXPECT_FALSE(krsets.cmd_destspec) << spec;
    EXPECT_FALSE(krsets.autorun) << spec;
    EXPECT_EQ(krsets.dbodbc, cred) << spec;
  }
}

// cmd_ugi tells that the option was given, whatever its value; useglobalini holds the value. The
// option works with or without a hyphen, an empty value means yes, and "NO" shows that case does
// not matter.
TEST(CmdLine, GlobalSettingsOption)
{
  struct Row {
    const char* arg;
    bool value;
  };
  const Row rows[] = {{"-ugi", true}, {"ugi=NO", false}, {"-usegi=0", false}, {"-useglobalini=false", false},
                      {"-ugi=yes", true}, {"--usegi=", true}};
  for (const Row& r : rows) {
    run({r.arg});
    EXPECT_TRUE(krsets.cmd_ugi) << r.arg;
    EXPECT_EQ(krsets.useglobalini, r.value) << r.arg;
  }
  run({});
  EXPECT_FALSE(krsets.cmd_ugi);
}

// Each row parses one argument and asks cmdOverride for one key. The call returns whether the
// argument was taken and, if so, stores the value in krsets.
TEST(CmdLine, SettingOverrides)
{
  // The overrides are read through the window; it is built once over an
  // empty settings folder and never shown or queried.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  initkrsets();
  krsets.codec1251 = QTextCodec::codecForName("windows-1251");
  krsets.inidir = dir.path() + "/";
  // A box opened while the window is built would wait for a user. The stub answers 0 at once, and
  // the old function is put back as soon as the window exists.
  const showmess_t oldShow = showmess_g;
  showmess_g = [](QWidget*, QString, int) { return 0; };
  // Declared after dir, so it is destroyed first and its folder still exists when it saves.
  korblinDlg win;
  showmess_g = oldShow;

  struct Row {
    const char* arg;
    const char* key;
    bool taken;
    int value;
  };
  // The argument is not always the stored number: "-msenc=2" is stored as 0, while "i32" is stored
  // as 2. Text after a colon is dropped, so "-lang=2:x" gives 2.
  const Row rows[] = {
      {"-bo=BE", "outputbyteorder", true, 1},        {"-bo=3", "outputbyteorder", true, 3},
      {"-outputbyteorder=le", "outputbyteorder", true, 0}, {"-lang=ru", "lang", true, 1},
      {"-lang=2:x", "lang", true, 2},                {"-lang=en", "lang", true, 0},
      {"-lddatefmt=x", "lddatefmt", false, 0},       {"-lddatefmt=1", "lddatefmt", true, 1},
      {"-msenc=2", "msenc", true, 0},                {"-msenc=Steim1", "msenc", true, 1},
      {"-msenc=i32", "msenc", true, 2},              {"-wfdfmt=3", "wfdfmt", true, 3},
      {"-wfdfmt=ascii", "wfdfmt", true, 4},          {"-wfdfmt=short", "wfdfmt", true, 1},
      {"-cssstuc=no", "cssstuc", true, 0},           {"csschuc", "csschuc", true, 1},
      {"-fixst2=false", "fixst2", true, 0},          {"-msonems=", "msonems", true, 1},
  };
  for (const Row& r : rows) {
    initkrsets();
    krsets.inidir = dir.path() + "/";  // where the window saves when it goes
    // No row expects 7, so finding it afterwards proves that a refused value left the field alone.
    krsets.lddatefmt = 7;
    getrunparams(krsets.runparams, {"korblin_Qt", r.arg});
    EXPECT_EQ(win.cmdOverride(r.key), r.taken) << r.arg;
    const QString k = r.key;
    // The last branch catches every key not named before it, so a row with a new key needs a
    // branch of its own or it would be compared with msonems.
    const int got = k == "outputbyteorder" ? krsets.outputbyteorder
                    : k == "lang"          ? krsets.lang
                    : k == "lddatefmt"     ? krsets.lddatefmt
                    : k == "msenc"         ? krsets.msenc
                    : k == "wfdfmt"        ? krsets.wfdfmt
                    : k == "cssstuc"       ? krsets.cssstuc
                    : k == "csschuc"       ? krsets.csschuc
                    : k == "fixst2"        ? int(krsets.fixst2)
                                           : int(krsets.msonems);
    EXPECT_EQ(got, r.taken ? r.value : 7) << r.arg;
  }
}
