// The store's connection reason: a database driver that is not installed
// is named first, before what the settings lack, in the user's language.
#include "kvrdb/kvrdb.h"
#include "qtdb/qtdb.h"
#include "support/qtlanguage.h"

#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string connectFailure(char dbtype, const QString& src)
{
  CKVRdb store;
  tqtdb_settings_ s;
  s.dbtype = dbtype;
  s.host = QStringLiteral("127.0.0.1");
  s.port = 3306;
  s.src = src;
  s.user = QStringLiteral("korblin");
  s.password = QStringLiteral("s3cret-pw");
  store.SetParam(s);
  char* err = nullptr;
  if (store.dbConnect(&err))
    return "connected";
  // The store's texts are in its code page.
  const std::string text = err ? QTextCodec::codecForName("windows-1251")->toUnicode(err).toStdString() : "";
  std::free(err);
  return text;
}

}  // namespace

TEST(StoreConnect, MissingDriverIsNamedFirstInTheUsersLanguage)
{
  QString loadError;
  ASSERT_TRUE(load_qtdb(loadError)) << loadError.toStdString();
  // MySQL's driver is not installed here; SQLite's is.
  QTemporaryDir dir;
  const struct {
    const char* what;
    int lang;
    char dbtype;
    QString src;
    std::string reason;
  } cases[] = {
      {"no driver, no database name", 0, 2, QString(), "Driver not loaded (QMYSQL)"},
      {"no driver, a database name", 0, 2, QStringLiteral("kvr"), "Driver not loaded (QMYSQL)"},
      {"no driver, Russian", 1, 2, QString(), "Драйвер не загружен (QMYSQL)"},
      {"no driver, Russian, a name", 1, 2, QStringLiteral("kvr"), "Драйвер не загружен (QMYSQL)"},
      // With the driver there the other reasons come as before.
      {"driver, no database name", 1, 1, QString(), "qtdb library, opendb: Data source is not specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setQtLanguage(c.lang);
    const std::string text = connectFailure(c.dbtype, c.src);
    EXPECT_EQ(text, c.reason);
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
  }
  setQtLanguage(0);
  // A driver that is there and a database it cannot open keep the driver's
  // own text.
  const std::string opened = connectFailure(1, dir.filePath(QStringLiteral("no/such/folder/x.db")));
  EXPECT_EQ(opened.rfind("qtdb library, opendb: Couldn't connect to ", 0), 0u) << opened;
  unload_qtdb();
}
