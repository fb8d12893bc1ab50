/*
 * Runs single SQL statements on a caller's QSqlQuery and collects ODBC data-source names from two
 * ini files. Both qact2 forms end in runStatement, which prepares, executes or repeats a statement
 * and, on failure, builds the message from sqlErrorText. The data-source side works out a user
 * path and a system path, then has appendSources add each file's names to one list.
 */
#include "support/query.h"

#include "support/files.h"
#include "support/strbuild.h"
#include "support/strsearch.h"
#include "support/sysreason.h"

#include <QDir>
#include <QSettings>
#include <QSqlError>

QString sqlErrorText(const QSqlError& error)
{
  return withReason(error.driverText().trimmed(), error.databaseText().trimmed());
}

// named is the statement the error message shows.
static bool runStatement(QSqlQuery* query, const QString& sql, const QString& named, QString& err, bool shortErr,
                         bool prepareOnly)
{
  // The empty-sql test is literal: a text of blanks counts as a new statement, not as a request to
  // repeat the last one.
  bool ok;
  if (prepareOnly) {
    if (sql.isEmpty()) {
      ok = query->exec();
    } else {
      // finish() gives up the result set left from the previous run before the query object is
      // reused.
      query->finish();
      ok = query->prepare(sql);
    }
  } else {
    query->finish();
    ok = query->exec(sql.isEmpty() ? query->lastQuery() : sql);
  }
  if (!ok) {
    const QString text = sqlErrorText(query->lastError());
    if (shortErr)
      err = text;
    else
      err = QStringLiteral("QAct2: Запрос\n\n") + emprepl(named, query->lastQuery()) +
            QStringLiteral("\nвызвал ошибку!\n\nСообщение об ошибке: ") + text;
  }
  return ok;
}

bool qact2(QSqlQuery* query, const QString& sql, QString& err, bool shortErr, bool prepareOnly)
{
  return runStatement(query, sql, sql, err, shortErr, prepareOnly);
}

bool qact2(QSqlQuery* query, QStringList* lines, QString& err, bool shortErr, bool prepareOnly)
{
  // A null or empty list gives an empty sql, which runs the prepared or last statement again. No
  // text is passed for the message, so a failure shows the query's lastQuery().
  const QString sql = lines ? lines->join(QLatin1Char('\n')) : QString();
  return runStatement(query, sql, QString(), err, shortErr, prepareOnly);
}

// The data sources of one odbc.ini: every top-level group with a driver
// key, but the list of sources itself.
static void appendSources(const QString& file, const QString& header, QStringList* list)
{
  // A file that does not exist still reports NoError but has no groups, so it ends at the empty
  // check below and adds no header.
  QSettings ini(file, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError)
    return;
  QStringList names = ini.childGroups();
  const int dsnList = findstsstr(names, QStringLiteral("ODBC Data Sources"), false, -1);
  if (dsnList >= 0)
    names.removeAt(dsnList);
  // Backwards, so that removeAt() does not shift the names still to be checked.
  for (int i = names.size() - 1; i >= 0; --i) {
    ini.beginGroup(names.at(i));
    const bool hasDriver = ini.childKeys().contains(QStringLiteral("driver"), Qt::CaseInsensitive);
    ini.endGroup();
    if (!hasDriver)
      names.removeAt(i);
  }
  if (names.isEmpty())
    return;
  names.sort(Qt::CaseSensitive);
  list->append(header);
  list->append(names);
}

void readodbc_dsns(QStringList* list)
{
  // Both files append to the list, so it is cleared once here; a name present in both appears
  // under both headers.
  if (!list)
    return;
  list->clear();
  QString home = QDir::homePath();
  complpath(home);
#ifdef Q_OS_MACOS
  // The driver manager of this platform keeps its lists in the libraries.
  const QString user = home + QStringLiteral("Library/ODBC/odbc.ini");
  const QString system = QStringLiteral("/Library/ODBC/odbc.ini");
#else
  // unixODBC's own places: ODBCINI names the user's file, ODBCSYSINI the
  // folder of the system's odbc.ini.
  const QString userFile = qEnvironmentVariable("ODBCINI");
  const QString user = userFile.isEmpty() ? home + QStringLiteral(".odbc.ini") : userFile;
  QString sysDir = qEnvironmentVariable("ODBCSYSINI");
  if (sysDir.isEmpty())
    sysDir = QStringLiteral("/etc");
  // The file name is appended with no separator, so the folder has to end in one after this call.
  complpath(sysDir);
  const QString system = sysDir + QStringLiteral("odbc.ini");
#endif
  appendSources(user, QStringLiteral("--- USER ---"), list);
  appendSources(system, QStringLiteral("--- SYSTEM ---"), list);
}
