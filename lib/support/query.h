// Running one SQL statement with the system's error text, and the list of
// configured ODBC data sources.
#ifndef SUPPORT_QUERY_H
#define SUPPORT_QUERY_H

#include <QSqlQuery>
#include <QString>
#include <QStringList>

class QSqlError;

// The error's two parts, what the driver was doing and the database's own
// reason, joined by ": " ("Unable to fetch row: refused"); Qt's own text()
// runs them together with a blank. Either part alone when the other is
// empty.
QString sqlErrorText(const QSqlError& error);

// With prepareOnly, prepares sql, or runs the query as prepared earlier (with
// its bound values) when sql is empty; otherwise runs sql, or the query's
// last statement again when sql is empty. err is written only on failure.
bool qact2(QSqlQuery* query, const QString& sql, QString& err, bool shortErr, bool prepareOnly);
// The same with the statement given as lines.
bool qact2(QSqlQuery* query, QStringList* lines, QString& err, bool shortErr, bool prepareOnly);
// Replaces list with the user's and then the system's data-source names,
// each group under its header line.
void readodbc_dsns(QStringList* list);

#endif
