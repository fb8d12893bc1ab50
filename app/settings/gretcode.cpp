/*
 * Holds the exit code and flattens a message to one UTF-8 line on standard error.
 */
#include "gretcode.h"

#include <QString>

#include <cstdio>

int gretcode = 0;

void printStderrLine(const QString& text)
{
  QString line = text.trimmed();
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Must precede the general replacement: "a:\nb" becomes "a: b", not "a:; b".
  line.replace(QStringLiteral(":\n"), QStringLiteral(": "));
  line.replace(QLatin1Char('\n'), QStringLiteral("; "));
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}
