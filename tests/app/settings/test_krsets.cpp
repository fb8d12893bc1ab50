/*
 * Checks the program-wide settings record krsets, the global two30_64 and the null wfdisc record.
 * The state is shared by the whole process: the first test reads it as static initialisation left
 * it, and initkrsets then overwrites it with defaults, so that test has to stay ahead of the
 * others. The later tests that depend on defaults call initkrsets themselves instead of relying on
 * an earlier test. One test also opens a CKVRdb store to compare its built-in credential with the
 * one in the record.
 */
#include "settings/krsets.h"

#include "kvrdb/kvrdb.h"

#include <gtest/gtest.h>

#include <QTextCodec>
#include <QVariant>

// Runs first (and alone under ctest): the record as static initialisation
// leaves it.
TEST(Krsets, EmptyBeforeDefaults)
{
  // isNull is stricter than isEmpty: a string that had been assigned "" would be empty but not
  // null, so this shows that nothing has written to the field yet.
  EXPECT_TRUE(krsets.txt_timeout.isNull());
  EXPECT_TRUE(krsets.unit_mbytes.isNull());
  EXPECT_TRUE(krsets.inidir.isNull());
  EXPECT_TRUE(krsets.dbpassword.isNull());
  EXPECT_TRUE(krsets.runparams.isEmpty());
  EXPECT_EQ(krsets.lang, 0);
  EXPECT_EQ(krsets.timeend, 0.0);
  EXPECT_FALSE(krsets.useglobalini);
  EXPECT_EQ(krsets.codec1251, nullptr);
  EXPECT_EQ(two30_64, 0);
}

TEST(Krsets, Defaults)
{
  QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
  QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
  // The two codecs and appdir are set before initkrsets and must come through it unchanged. The
  // other values here are deliberately stale: lang 0 must become 1, the timeout text must become
  // empty, autorun must become false and the run parameter must be gone.
  krsets.codec1251 = cp1251;
  krsets.codecutf8 = utf8;
  krsets.appdir = "/opt/korblin/";
  krsets.runparams.append(trunparam());
  krsets.lang = 0;
  krsets.txt_timeout = "set by a language switch";
  krsets.autorun = true;

  // One pass could succeed just because a field already held its default. The second pass starts
  // from values altered at the end of the first, so it shows that initkrsets really assigns them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first call" : "second call");
    initkrsets();
    const tkrsets& k = krsets;
    // The table has to be built inside the loop and after initkrsets, because each QVariant holds
    // a copy of the field taken at that moment.
    struct Case {
      const char* field;
      QVariant value;
      QVariant expect;
    } cases[] = {
        {"outputbyteorder", k.outputbyteorder, 0}, {"timeformat", k.timeformat, 0},
        {"lang", k.lang, 1},                       {"indivbe", k.indivbe, 0},
        {"utildirtype", k.utildirtype, 0},         {"utildir", k.utildir, ""},
        {"useglobalini", k.useglobalini, true},    {"dbtype", k.dbtype, 0},
        {"dbhost", k.dbhost, "localhost"},         {"dbodbc", k.dbodbc, "HBQ"},
        {"dbuser", k.dbuser, "HBQ"},               {"dbpassword", k.dbpassword, "HBQ"},
        {"datadir", k.datadir, ""},                {"dbport", k.dbport, -1},
        {"use_tend", k.use_tend, false},           {"cssstuc", k.cssstuc, 0},
        {"csschuc", k.csschuc, 0},                 {"lddatefmt", k.lddatefmt, 0},
        {"wfdfmt", k.wfdfmt, 0},                   {"write_to", k.write_to, 1},
        {"msonems", k.msonems, true},              {"msenc", k.msenc, 0},
        {"fixst2", k.fixst2, false},               {"aluser", k.aluser, "anonymous"},
        {"alpsw", k.alpsw, ""},                    {"alchperiod", k.alchperiod, 5},
        {"alchtimes", k.alchtimes, 10},            {"alyear1", k.alyear1, 0},
        {"alyear2", k.alyear2, 0},                 {"aly2now", k.aly2now, true},
        {"txt_timeout", k.txt_timeout, ""},        {"unit_sec", k.unit_sec, ""},
        {"unit_min", k.unit_min, ""},              {"unit_hour", k.unit_hour, ""},
        {"unit_s", k.unit_s, ""},                  {"unit_bytes", k.unit_bytes, ""},
        {"unit_kbytes", k.unit_kbytes, ""},        {"unit_mbytes", k.unit_mbytes, ""},
        {"txt_received", k.txt_received, ""},      {"txt_speed", k.txt_speed, ""},
        {"txt_untilfinish", k.txt_untilfinish, ""}, {"timebeg", k.timebeg, 0.0},
        {"timeend", k.timeend, 1.0},               {"wfddir", k.wfddir, "./"},
        {"inidir", k.inidir, "./"},                {"runparams", k.runparams.size(), 0},
        {"cmd_times", k.cmd_times, false},         {"cmd_dest", k.cmd_dest, false},
        {"cmd_destspec", k.cmd_destspec, false},   {"cmd_ugi", k.cmd_ugi, false},
        {"destpath", k.destpath, ""},              {"autorun", k.autorun, false},
        {"two30_64", two30_64, 536870911LL},
    };
    // The comparison goes through QVariant, where a null and an empty QString are equal. An
    // expected "" therefore accepts either of them.
    for (const Case& c : cases)
      EXPECT_EQ(c.value, c.expect) << c.field << ": " << c.value.toString().toStdString();

    // main's values survive.
    EXPECT_EQ(k.appdir, QString("/opt/korblin/"));
    EXPECT_EQ(k.codec1251, cp1251);
    EXPECT_EQ(k.codecutf8, utf8);

    // Changes that the second call must undo.
    krsets.dbport = 3306;
    krsets.wfddir = "/data/";
    krsets.runparams.append(trunparam());
    krsets.unit_sec = " sec.";
    // After the second pass these altered values stay in the globals, which is why later tests
    // that need defaults begin with initkrsets.
    two30_64 = 1;
  }
}

// One built-in credential: the program's defaults, the store's and those of
// the KVR settings reach the same source, user and password.
TEST(Krsets, OneBuiltInDatabaseCredential)
{
  initkrsets();
  const QString cred = QLatin1String(kvr_default_credential);
  EXPECT_EQ(cred, QStringLiteral("HBQ"));
  EXPECT_EQ(krsets.dbodbc, cred);
  EXPECT_EQ(krsets.dbuser, cred);
  EXPECT_EQ(krsets.dbpassword, cred);
  QString err;
  ASSERT_TRUE(load_qtdb(err)) << err.toStdString();
  {
    // The inner block destroys the store before unload_qtdb runs, so no CKVRdb object outlives the
    // database layer that load_qtdb set up.
    CKVRdb store;
    EXPECT_EQ(store.src, cred);
    EXPECT_EQ(store.user, cred);
    EXPECT_EQ(store.password, cred);
  }
  unload_qtdb();
}

TEST(Krsets, SteimLimitIsTwoToThe29MinusOne)
{
  initkrsets();
  // Steim-2 stores a difference in at most 30 signed bits, so the largest positive one is 2^29 - 1
  // = 536870911. The name of the variable suggests 2^30, and the next check rules out 1073741823.
  EXPECT_EQ(two30_64, (qint64(1) << 29) - 1);
  EXPECT_NE(two30_64, (qint64(1) << 30) - 1);
}

TEST(Krsets, NullWfdiscRecord)
{
  const cssio_wfdisc64q w = cssio_wfdisc_null64q;
  EXPECT_EQ(w.sta, QByteArray("-"));
  EXPECT_EQ(w.chan, QByteArray("-"));
  // Comparing doubles exactly works here because the same decimal literal converts to the same
  // double on both sides.
  EXPECT_EQ(w.time, -9999999999.999);
  EXPECT_EQ(w.wfid, -1);
  EXPECT_EQ(w.chanid, -1);
  EXPECT_EQ(w.jdate, -1);
  EXPECT_EQ(w.endtime, -9999999999.999);
  EXPECT_EQ(w.nsamp, -1);
  EXPECT_EQ(w.samprate, -1.0);
  // The nulls are not uniform: calib is 0.0 while samprate and calper are -1.0, so code that tests
  // for a missing value needs the one of that field.
  EXPECT_EQ(w.calib, 0.0);
  EXPECT_EQ(w.calper, -1.0);
  EXPECT_EQ(w.instype, QByteArray("-"));
  EXPECT_EQ(w.segtype, '-');
  EXPECT_EQ(w.datatype, QByteArray("-"));
  EXPECT_EQ(w.wrdsize, -1);
  EXPECT_EQ(w.order, 0u);
  EXPECT_EQ(w.isint, 1);
  EXPECT_EQ(w.clip, '-');
  EXPECT_EQ(w.dir, QString("-"));
  EXPECT_EQ(w.dfile, QString("-"));
  EXPECT_EQ(w.foff, -1);
  EXPECT_EQ(w.commid, -1);
  EXPECT_EQ(w.lddate, QByteArray("-"));
}
