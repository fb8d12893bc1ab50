// The schema names taken over from the database, and the settings files.
#include "storefixture.h"

#include <QTemporaryDir>

// Checks where names and settings come from when several sources compete. The first fixture builds
// tables on a live connection, lets CKvrTables::Init look them up, and compares the resulting
// spellings with the built-in defaults. The second works without a database: it writes ini files
// into a temporary folder, points the KVR variable at one of them, and reads back what CMySettings
// makes of both. Those tests share the process's working folder and environment, so each must set
// these before constructing the settings object.
class Names : public Store
{
};

TEST_P(Names, TablesAndColumnsTakeTheDatabaseSpelling)
{
  if (kind == Kind::psql)
    GTEST_SKIP() << "PostgreSQL folds every unquoted name to lower case";
  // TEND is left out on purpose, so one table shows both a column taking the database's spelling
  // and an absent one keeping its default.
  run("CREATE TABLE filelist (tbegin DOUBLE, TQty DOUBLE, STA VARCHAR(8))");
  run("CREATE TABLE SiteChan (sta VARCHAR(8))");
  run("CREATE TABLE eventlist (nindex INTEGER, sta VARCHAR(8), tbegin DOUBLE, event_type INTEGER, amp DOUBLE, "
      "per DOUBLE, lddate TIMESTAMP)");
  run("CREATE VIEW view_x AS SELECT sta FROM SiteChan");
  CKvrTables t;
  ASSERT_TRUE(t.Init(con));
  EXPECT_STREQ(t.FILELIST.name, "filelist");
  EXPECT_STREQ(t.SITECHAN.name, "SiteChan");
  EXPECT_STREQ(t.SITE.name, "SITE"); // missing: keeps its default
  EXPECT_STREQ(t.GEOGRAPHIC_REGION.name, "GEOGRAPHIC_REGION");
  EXPECT_STREQ(t.FILELIST.TBEGIN, "tbegin");
  EXPECT_STREQ(t.FILELIST.TQTY, "TQty");
  EXPECT_STREQ(t.FILELIST.TEND, "TEND");
  EXPECT_STREQ(t.SITECHAN.STA, "sta");
  EXPECT_STREQ(t.EVENTLIST.TBEGIN, "tbegin");
  EXPECT_STREQ(t.EVENTLIST.AMP, "AMP"); // never matched
  EXPECT_STREQ(t.EVENTLIST.PER, "PER");
  EXPECT_STREQ(t.EARTHQUAKE.I0, "I0");

  // A fresh object, so the names checked after the failed Init can only be the defaults, not
  // leftovers from t.
  CKvrTables u;
  EXPECT_FALSE(u.Init(99));
  EXPECT_STREQ(u.FILELIST.name, "FILELIST");
  EXPECT_STREQ(u.FILELIST.TBEGIN, "TBEGIN");
}

TEST_P(Names, TheShippedSchemaIsFoundWhole)
{
  createSchema();
  CKvrTables t;
  ASSERT_TRUE(t.Init(con));
  const char* expect = kind == Kind::psql ? "filelist" : "FILELIST";
  EXPECT_STREQ(t.FILELIST.name, expect);
  // The lookup uses the names Init took over, so it works with either backend's spelling.
  EXPECT_TRUE(fieldexists(con, t.FILELIST.name, t.FILELIST.TEND));
  EXPECT_TRUE(fieldexists(con, t.ARRIVAL.name, t.ARRIVAL.MWA));
}

KVR_ON_BACKENDS(Names);

// The two settings files: a local one beside the working folder and the
// global kvr.ini the KVR variable points to.
class Settings : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    oldcwd = QDir::currentPath();
    // The default ini paths start with "./", so the working folder decides which files are found.
    // Clearing the variables keeps the machine's own settings out.
    QDir::setCurrent(dir.path());
    qunsetenv("KVR");
    qunsetenv("WINDIR");
  }
  void TearDown() override
  {
    QDir::setCurrent(oldcwd);
    qunsetenv("KVR");
  }
  // Opening with WriteOnly truncates, so a second call replaces the earlier text. The file is
  // closed on return, before the settings are loaded.
  void file(const QString& name, const QByteArray& text)
  {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir dir;
  QString oldcwd;
};

TEST_F(Settings, DefaultsWithNeitherFile)
{
  CMySettings s("korblin_Qt");
  EXPECT_EQ(s.get_ini_file(), QByteArray("./korblin_Qt.ini"));
  EXPECT_EQ(s.get_kvr_ini_file(), QByteArray("./kvr.ini"));
  tqtdb_settings_ rec;
  char folder[1024];
  // Both start values differ from the expected results, so the checks pass only if the load
  // overwrites them.
  bool useTend = true;
  long long limit = 0;
  s.load_main_params(&rec, folder, useTend, limit);
  EXPECT_EQ(rec.dbtype, 0);
  EXPECT_EQ(rec.host, QStringLiteral("localhost"));
  EXPECT_EQ(rec.port, -1);
  EXPECT_EQ(rec.src, QLatin1String(kvr_default_credential));
  EXPECT_EQ(rec.password, QLatin1String(kvr_default_credential));
  EXPECT_EQ(QString::fromUtf8(folder), QDir::homePath() + QStringLiteral("/DATA")); // never a folder "~"
  EXPECT_FALSE(useTend);
  EXPECT_EQ(limit, 104857600);
  char a[64], b[64], c[64], d[64], e[64], f[64];
  s.get_file_status(a, b, c, d, e, f);
  for (const char* o : {a, b, c, d, e, f})
    EXPECT_STREQ(o, "KVR.ini");
}

TEST_F(Settings, LocalValuesWinWhenGiven)
{
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("kvr")));
  file(QStringLiteral("kvr/kvr.ini"), "[DATABASE]\nODBC=globalsrc\nUSER=guser\nUSE_TEND=1\n[DATA]\nDIR=G:\\DATA\n"
                                      "[SYSTEM]\nSIZEMB=7\n");
  file(QStringLiteral("app.ini"), "[database]\nodbc=\nuser=luser\nuse_tend=0\n[system]\nsizemb=-1\n");
  // The trailing backslash must not show in the path: the expected result has a single forward
  // slash before kvr.ini.
  qputenv("KVR", (dir.path() + QStringLiteral("/kvr\\")).toUtf8());
  CMySettings s("app");
  EXPECT_EQ(s.get_kvr_ini_file(), (dir.path() + QStringLiteral("/kvr/kvr.ini")).toUtf8());
  s.load_main_params();
  EXPECT_EQ(s.src, QStringLiteral("globalsrc")); // an empty local value hides nothing
  EXPECT_EQ(s.user, QStringLiteral("luser"));
  EXPECT_FALSE(s.get_tend_usage()); // a local 0 does hide the global 1
  EXPECT_EQ(s.tend_origin, QByteArray("local ini"));
  EXPECT_EQ(s.data_dir, QByteArray("G:/DATA"));
  // The local -1 comes back as it is, not multiplied by 1048576 as a size in megabytes would be.
  EXPECT_EQ(s.GetMaxSizeByte(), -1);
  EXPECT_EQ(s.size_origin, QByteArray("local ini"));

  // -100 and junk fall back to the global 7, giving 7340032 bytes, while 0 counts as a given
  // value. The same object reloads the rewritten file each time.
  const struct {
    const char* local;
    long long bytes;
  } sizes[] = {{"-100", 7 * 1048576ll}, {"2", 2097152}, {"0", 0}, {"junk", 7 * 1048576ll}};
  for (const auto& c : sizes) {
    file(QStringLiteral("app.ini"), QByteArray("[SYSTEM]\nSIZEMB=") + c.local + "\n");
    s.load_main_params();
    EXPECT_EQ(s.GetMaxSizeByte(), c.bytes) << c.local;
  }
  // KVR naming a folder without kvr.ini falls back to the working folder.
  qputenv("KVR", dir.filePath(QStringLiteral("nowhere")).toUtf8());
  EXPECT_EQ(CMySettings("app").get_kvr_ini_file(), QByteArray("./kvr.ini"));
  EXPECT_EQ(CMySettings("app", "other.ini").get_ini_file(), QByteArray("./other.ini"));
  CMySettings p("app");
  // "00" switches the option on although its numeric value is zero.
  p.set_param("use_tend", "00");
  EXPECT_TRUE(p.get_tend_usage());
  p.set_param("MaxSizeMB", "0");
  EXPECT_EQ(p.GetMaxSizeByte(), 0);
}
