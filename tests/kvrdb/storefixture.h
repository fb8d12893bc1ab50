// A KVR database made from the schema files the project ships, on SQLite
// or PostgreSQL, and readers of what the store leaves on disk.
#ifndef TESTS_KVRDB_STOREFIXTURE_H
#define TESTS_KVRDB_STOREFIXTURE_H

#include "../qtdb/backends.h"
#include "kvrdb/kvrdb.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

inline QByteArray schemaFile(Kind k)
{
  QFile f(QStringLiteral(KVR_SCHEMA_DIR "/") +
          (k == Kind::psql ? QStringLiteral("kvr_postgresql.sql") : QStringLiteral("kvr_sqlite.sql")));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One FILELIST row as the test reads it back.
struct Row {
  std::string sta, ch, lcode, cpath, creater;
  double tbegin, tqty, sps, tend;
  long long foff;
  bool lcodeNull;
};

class Store : public Backend
{
protected:
  void SetUp() override
  {
    Backend::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    open();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    datadir = dir.filePath(QStringLiteral("data")).toStdString();
  }

  void TearDown() override
  {
    db.reset();
    kvr_freespace = getpathfreespace;
    Backend::TearDown();
  }

  void createSchema()
  {
    const QByteArray sql = schemaFile(kind);
    ASSERT_FALSE(sql.isEmpty());
    for (QByteArray stmt : sql.split(';')) {
      QByteArray text;
      for (const QByteArray& line : stmt.split('\n'))
        if (!line.trimmed().startsWith("--"))
          text += line + "\n";
      if (!text.trimmed().isEmpty())
        qtdb_deleteQ(run(text.constData())); // a pending PRAGMA row would hold a lock
    }
  }

  // A store connected to the test database, writing one file per block;
  // null with the reason in text when it does not connect.
  std::unique_ptr<CKVRdb> connectStore(std::string& text)
  {
    std::unique_ptr<CKVRdb> store(new CKVRdb);
    tqtdb_settings_ s;
    s.dbtype = dbtype;
    s.host = QString::fromStdString(host);
    s.port = port;
    s.src = QString::fromStdString(src);
    s.user = QString::fromStdString(user);
    s.password = QString::fromStdString(password);
    store->SetParam(s);
    store->SetParam("data", datadir.c_str());
    store->SetParam("use_tend", "0");
    char* err = nullptr;
    const bool ok = store->dbConnect(&err);
    text = err ? err : "";
    std::free(err);
    if (!ok)
      return nullptr;
    store->SetWriteMode(0);
    return store;
  }

  void makeStore()
  {
    // The old store goes first: its end stops the SQL library, which would
    // take a new store's connection with it.
    db.reset();
    std::string text;
    db = connectStore(text);
    ASSERT_TRUE(db) << text;
  }

  // Runs body in a forked child and gives its result (0 to 255), or 256 +
  // the signal that ended it. With a limit, every file of the child may grow
  // to that many bytes only: a write beyond it is cut short and fails with
  // EFBIG (SIGXFSZ ignored), as on a full disk, also for root. The child
  // leaves by _exit, so nothing of the parent's is torn down twice.
  template <typename F>
  static int inChild(F body, rlim_t limit = RLIM_INFINITY)
  {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      if (limit != RLIM_INFINITY) {
        const struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
      }
      ::_exit(body() & 255);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
      return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  }

  // Runs body in a forked child (as inChild) with a store of the child's
  // own in db, connected to the test database; 200 when it does not
  // connect. The parent's store is never torn down in the child, nor is the
  // child's: that would stop the SQL library and with it the parent's
  // connections, whose sockets the child shares.
  template <typename F>
  int inChildStore(F body, rlim_t limit = RLIM_INFINITY)
  {
    return inChild(
        [&] {
          std::string text;
          std::unique_ptr<CKVRdb> s = connectStore(text);
          if (!s)
            return 200;
          db.release();
          db = std::move(s);
          const int r = body();
          db.release();
          return r;
        },
        limit);
  }

  static qint64 sizeOf(const std::string& p)
  {
    return QFileInfo(QString::fromStdString(p)).size();
  }

  int write(const std::vector<float>& v, const char* sta, const char* chan, const char* lc, double tbeg,
            double rate = 20, const char* creator = "korblin_Qt")
  {
    return db->dbWrite(const_cast<float*>(v.data()), int(v.size()), sta, chan, lc, "", tbeg,
                       tbeg + (v.size() - 1) / rate, creator, rate, 0, 0);
  }

  std::vector<Row> rows()
  {
    std::vector<Row> out;
    const int q = run("SELECT STA, CH, LCODE, CPATH, CREATER, TBEGIN, TQTY, SPS, TEND, FOFF FROM FILELIST "
                      "ORDER BY TBEGIN, CREATER");
    qtdb_setQCodecOut(q, "UTF-8");
    while (qtdb_gotoNext(q)) {
      Row r;
      r.sta = str(q, 0);
      r.ch = str(q, 1);
      r.lcode = str(q, 2);
      r.lcodeNull = qtdb_isNull(q, 2) == 1;
      r.cpath = str(q, 3);
      r.creater = str(q, 4);
      r.tbegin = qtdb_getDouble(q, 5);
      r.tqty = qtdb_getDouble(q, 6);
      r.sps = qtdb_getDouble(q, 7);
      r.tend = qtdb_getDouble(q, 8);
      r.foff = qtdb_getInt64(q, 9);
      out.push_back(r);
    }
    qtdb_deleteQ(q);
    return out;
  }

  QByteArray fileOf(const Row& r)
  {
    const QString p = QString::fromStdString(r.cpath);
    QFile f(p.startsWith(QLatin1Char('/')) ? p : QString::fromStdString(datadir) + QLatin1Char('/') + p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The samples of a data file, decoded as little-endian floats.
  static std::vector<float> samplesOf(const QByteArray& file)
  {
    std::vector<float> v;
    for (int i = 512; i + 4 <= file.size(); i += 4) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(file.constData() + i);
      const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      float f;
      std::memcpy(&f, &u, 4);
      v.push_back(f);
    }
    return v;
  }

  static std::vector<float> ramp(int n, float from = 0)
  {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      v[size_t(i)] = from + float(i) * 0.5f;
    return v;
  }

  std::unique_ptr<CKVRdb> db;
  std::string datadir;
};

// A store on an empty database made from the shipped schema.
class SchemaStore : public Store
{
protected:
  void SetUp() override
  {
    Store::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    createSchema();
    makeStore();
  }
};

#define KVR_ON_BACKENDS(suite)                                                                     \
  INSTANTIATE_TEST_SUITE_P(All, suite, ::testing::Values(Kind::sqlite, Kind::psql), backendName)

#endif
