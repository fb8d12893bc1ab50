// The record-stream readers over arbitrary bytes: a row of every type the
// stream carries, then single values of each type until the bytes run out.
#include "support/extras/recstream.h"

#include <QByteArray>
#include <QDataStream>
#include <QSqlField>
#include <QSqlRecord>

#include <cstdint>

static const QVariant::Type types[] = {
    QVariant::Bool,   QVariant::Int,       QVariant::UInt, QVariant::LongLong, QVariant::ULongLong,
    QVariant::Double, QVariant::String,    QVariant::ByteArray, QVariant::Date, QVariant::Time,
    QVariant::DateTime, QVariant::StringList,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const bool utf8 = data[0] & 1;
  u_quoteparam = data[0] & 2;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));

  QSqlRecord record;
  for (const QVariant::Type t : types)
    record.append(QSqlField(QStringLiteral("f") + QString::number(int(t)), t));
  QString error;
  {
    QDataStream in(bytes);
    while (readrecstream(&in, &record, utf8, error)) {
    }
  }
  for (const QVariant::Type t : types) {
    QDataStream in(bytes);
    QVariant value;
    while (readvariantstream(&in, t, value, utf8, error)) {
    }
    QDataStream again(bytes);
    QString text;
    while (readvarstream(&again, t, text, utf8, error)) {
    }
  }
  u_quoteparam = false;
  return 0;
}
