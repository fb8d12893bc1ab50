// How failed expectations print Qt's strings: as text in quotes, not as
// the bytes of the object. Shared so that test files linked into one
// program agree on it.
#ifndef TESTS_COMMON_QT_PRINT_H
#define TESTS_COMMON_QT_PRINT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& l, std::ostream* os)
{
  *os << '{' << l.join(", ").toStdString() << '}';
}

inline void PrintTo(const QByteArray& b, std::ostream* os)
{
  *os << '"' << b.toStdString() << '"';
}

#endif
