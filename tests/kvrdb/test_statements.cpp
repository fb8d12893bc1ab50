// The prepared statements of the store on EVENTLIST and CALIBRATION, the
// error paths of the FILELIST selects, and the steps a deletion runs inside
// its transaction.
#include "storefixture.h"

#include <QDateTime>

#include <algorithm>

class Statements : public SchemaStore
{
protected:
  // STA (NULL shown as "<null>"), TBEGIN, AMP, PER of every row of event
  // type 1, sorted.
  std::vector<std::string> events()
  {
    std::vector<std::string> out;
    const int q = run("SELECT STA, TBEGIN, AMP, PER FROM EVENTLIST WHERE EVENT_TYPE=1 ORDER BY TBEGIN, STA");
    while (qtdb_gotoNext(q))
      out.push_back((qtdb_isNull(q, 0) == 1 ? std::string("<null>") : str(q, 0)) + " " +
                    QByteArray::number(qtdb_getDouble(q, 1)).toStdString() + " " +
                    QByteArray::number(qtdb_getDouble(q, 2)).toStdString() + " " +
                    QByteArray::number(qtdb_getDouble(q, 3)).toStdString());
    qtdb_deleteQ(q);
    std::sort(out.begin(), out.end());
    return out;
  }

  static long long ms(const char* utc)
  {
    return QDateTime::fromString(QLatin1String(utc), Qt::ISODate).toMSecsSinceEpoch();
  }

  // A calibration row; null texts and an end of 0 are NULL.
  void calibration(const char* loc, const char* net, const char* start, const char* end, const char* sac,
                   const char* fap)
  {
    const int q = qtdb_getQIndex(con);
    ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO CALIBRATION (STA, CHAN, LOCATION, NETWORK, STARTDATE, ENDDATE, SAC, FAP) "
                               "VALUES ('OBN', 'BHZ', ?, ?, ?, ?, ?, ?)"))
        << qerror(q);
    auto text = [&](unsigned p, const char* v) {
      if (v)
        qtdb_bindPosStr(q, p, v);
      else
        qtdb_bindPosNull(q, p);
    };
    text(0, loc);
    text(1, net);
    qtdb_bindPosDate(q, 2, ms(start));
    if (end)
      qtdb_bindPosDate(q, 3, ms(end));
    else
      qtdb_bindPosNull(q, 3);
    text(4, sac);
    text(5, fap);
    ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
    qtdb_deleteQ(q);
  }
};

TEST_P(Statements, EventListInsertExistsAndDelete)
{
  CEventList& e = db->eventlist;
  ASSERT_TRUE(e.insert_data("OBN", 100.0, 5.0, 0.0)); // PER 0: both stored as 0
  ASSERT_TRUE(e.insert_data("OBN", 99.0, 3.0, 2.0));
  ASSERT_TRUE(e.insert_data("", 100.0, 1.0, 2.0));   // an empty station is NULL
  qtdb_deleteQ(run("INSERT INTO EVENTLIST (STA, TBEGIN, EVENT_TYPE) VALUES ('XYZ', 50, 2)"));
  EXPECT_EQ(events(), (std::vector<std::string>{"<null> 100 1 2", "OBN 100 0 0", "OBN 99 3 2"}));

  EXPECT_EQ(e.is_exist("OBN", 100.0), 0);
  EXPECT_EQ(e.is_exist("OBN", 101.0), 1);
  EXPECT_EQ(e.is_exist("", 100.0), 1);   // NULL equals nothing
  EXPECT_EQ(e.is_exist("XYZ", 50.0), 1); // another event type does not count

  // Rows earlier than the limit go; one at the limit and other types stay.
  ASSERT_TRUE(e.delete_data(100.0));
  EXPECT_EQ(events(), (std::vector<std::string>{"<null> 100 1 2", "OBN 100 0 0"}));
  const int q = run("SELECT count(*) FROM EVENTLIST WHERE EVENT_TYPE=2");
  ASSERT_TRUE(qtdb_gotoNext(q));
  EXPECT_EQ(qtdb_getInt64(q, 0), 1);
  qtdb_deleteQ(q);

  EXPECT_FALSE(e.insert_data("TOOLONGSTA", 1.0, 1.0, 1.0));
  EXPECT_EQ(e.get_error_msg(), QByteArray("[insert_data] A station code is too long"));
}

TEST_P(Statements, CalibrationLookUps)
{
  calibration(nullptr, nullptr, "2020-01-01T00:00:00Z", "2020-06-01T00:00:00Z", "old-sac", "old-fap");
  calibration("00", "II", "2020-06-02T00:00:00Z", nullptr, "new-sac", nullptr);
  CCalibration& c = db->calibration;
  struct Case {
    bool sac;
    const char* loc;
    const char* net;
    const char* when;
    int want;
    const char* entry;
  } cases[] = {
      {true, "", "", "2020-06-01T00:00:00Z", 1, "<old-sac"},   // the ENDDATE itself is valid
      {false, "", "", "2020-01-01T00:00:00Z", 1, "<old-fap"},  // and the STARTDATE
      {true, "", "", "2019-12-31T23:59:59Z", 0, "<"},
      {true, "00", "II", "2030-01-01T00:00:00Z", 1, "<new-sac"}, // no ENDDATE: valid from its start on
      {false, "00", "II", "2030-01-01T00:00:00Z", 0, "<"},       // a NULL FAP is no entry
      {true, "00", "", "2030-01-01T00:00:00Z", 1, "<new-sac"},   // the network is not asked
      {true, "", "II", "2030-01-01T00:00:00Z", 1, "<new-sac"},
      {true, "10", "II", "2030-01-01T00:00:00Z", 0, "<"},
  };
  for (const Case& k : cases) {
    std::string entry = "<";
    const QDateTime when = QDateTime::fromString(QLatin1String(k.when), Qt::ISODate);
    const int rc = k.sac ? c.select_sac("OBN", "BHZ", k.loc, k.net, when, entry)
                         : c.select_fap("OBN", "BHZ", k.loc, k.net, when, entry);
    EXPECT_EQ(rc, k.want) << k.sac << " " << k.loc << "." << k.net << " " << k.when;
    EXPECT_EQ(entry, k.entry) << k.sac << " " << k.loc << "." << k.net << " " << k.when;
  }
}

// A select that fails releases its statement: it and later calls give -1
// without reaching the database, until the next prepare.
TEST_P(Statements, AFailedSelectReleasesItsStatement)
{
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "", 1296705906.0), 0);
  qtdb_deleteQ(run("ALTER TABLE FILELIST RENAME TO FILELIST_AWAY"));
  char path[1024];
  double tb = 0, tq = 0;
  EXPECT_EQ(db->filelist.select_last_time("OBN", "BHZ", path, tb, tq), -1);
  const QByteArray text = db->filelist.get_error_msg();
  EXPECT_TRUE(text.startsWith("[select_last_time] Execute statement error : qtdb library, ")) << text.constData();
  EXPECT_EQ(db->filelist.last_time.query, -1);
  char cut[10];
  db->filelist.get_error_msg(cut, sizeof cut);
  EXPECT_STREQ(cut, "[select_l");

  qtdb_deleteQ(run("ALTER TABLE FILELIST_AWAY RENAME TO FILELIST"));
  EXPECT_EQ(db->filelist.select_last_time("OBN", "BHZ", path, tb, tq), -1);
  EXPECT_EQ(db->filelist.get_error_msg(), QByteArray("[select_last_time] Execute statement error"));
  // The store finds a stream's newest row with a statement of its own,
  // which names the creator too: its writes go on.
  EXPECT_EQ(write(ramp(20), "OBN", "BHZ", "", 1296705907.0), 0);
  // The variant with a location code is a statement of its own.
  EXPECT_EQ(db->filelist.select_last_time("OBN", "BHZ", "00", path, tb, tq), 0);

  // A calibration look-up that fails deletes its query; the statement keeps
  // failing until it is prepared again.
  qtdb_deleteQ(run("ALTER TABLE CALIBRATION RENAME TO CALIBRATION_AWAY"));
  std::string entry;
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(0);
  EXPECT_EQ(db->calibration.select_sac("OBN", "BHZ", "", "", when, entry), -1);
  EXPECT_TRUE(db->calibration.get_error_msg().startsWith("[select_sac] Execute statement error : "));
  qtdb_deleteQ(run("ALTER TABLE CALIBRATION_AWAY RENAME TO CALIBRATION"));
  EXPECT_EQ(db->calibration.select_sac("OBN", "BHZ", "", "", when, entry), -1);
  ASSERT_TRUE(db->calibration.prepare(db->conn, &db->tables));
  EXPECT_EQ(db->calibration.select_sac("OBN", "BHZ", "", "", when, entry), 0);
  EXPECT_EQ(entry, "");
}

// The location code condition is SQL text: a code of a server, quotes and
// all, selects the rows of that code and nothing else.
TEST_P(Statements, LocationCodeConditionSelectsTheCodeAsWritten)
{
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "0'", 1296705906.0), 0);
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "10", 1296705906.0), 0);
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "", 1296705906.0), 0);
  const struct {
    const char* code;
    const char* cnd;
    const char* out;
    long long rows;
  } cases[] = {
      {"10", "LCODE='10'", "10", 1},
      {"", "(LCODE='?\?' or LCODE is null)", "??", 1},
      {"??", "(LCODE='?\?' or LCODE is null)", "??", 1},
      {"0'", "LCODE='0'''", "0'", 1},
      {"x' or '1'='1", "LCODE='x'' or ''1''=''1'", "x' or '1'='1", 0},
      {"'", "LCODE=''''", "'", 0},
  };
  // The column as the table names it (lower case on PostgreSQL).
  const auto named = [&](const char* cnd) {
    return QByteArray(cnd).replace("LCODE", db->tables.FILELIST.LCODE).toStdString();
  };
  for (const auto& c : cases) {
    QByteArray out;
    const QByteArray cnd = db->makecndLcode(out, QByteArray(c.code));
    EXPECT_EQ(cnd.toStdString(), named(c.cnd)) << c.code;
    EXPECT_EQ(out.toStdString(), c.out) << c.code;
    const int q = run(("SELECT count(*) FROM FILELIST WHERE " + cnd).constData());
    EXPECT_EQ(qtdb_gotoNext(q) ? qtdb_getInt64(q, 0) : -1, c.rows) << c.code;
    qtdb_deleteQ(q);
  }
  // The C form gives the same.
  char buf[64], out[8];
  EXPECT_EQ(db->makecndLcode(buf, out, "0'"), named("LCODE='0'''"));
  EXPECT_STREQ(out, "0'");
}

// The steps of a deletion: a date bound at position 0, a positioned select,
// and a failing step that rolls back everything before it.
TEST_P(Statements, TransactionStepsRollBackOnFailure)
{
  int c = db->conn;
  int q = qtdb_getQIndex(c);
  ASSERT_TRUE(qtdb_startTrans(c));
  const long long when = 1600000000123LL;
  ASSERT_TRUE(db->sqlExeTr(c, q, "INSERT INTO EVENTLIST (LDDATE, STA, EVENT_TYPE) VALUES (?, 'T1', 1)", true, when));
  ASSERT_TRUE(db->sqlSelTr(c, q, "SELECT STA, LDDATE FROM EVENTLIST WHERE EVENT_TYPE=1", false, 0));
  ASSERT_TRUE(qtdb_isValid(q));
  EXPECT_EQ(str(q, 0), "T1");
  EXPECT_EQ(qtdb_getDate(q, 1), when);
  qtdb_closeQ(q);
  EXPECT_FALSE(db->sqlDelTr(c, q, "DELETE FROM NO_SUCH_TABLE", false, 0));
  EXPECT_EQ(q, -1);
  EXPECT_EQ(events(), std::vector<std::string>{});
  EXPECT_FALSE(db->GetLastErrorText().isEmpty());
}

KVR_ON_BACKENDS(Statements);
