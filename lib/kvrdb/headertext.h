// The text block at the start of a KVR data file (hourly or ring file).
#ifndef KVRDB_HEADERTEXT_H
#define KVRDB_HEADERTEXT_H

#include "kvrdb/kvrdb.h"
#include "kvrdb/sqltext.h"
#include "support/epoch.h"

#include <QByteArray>
#include <QDateTime>

#include <cmath>
#include <cstring>

namespace kvrsql {

// The header of s's data file: data start at offset size, first sample at
// t0, duration D seconds; zero-padded to size bytes, the last one always 0.
inline QByteArray headerBlock(const CKVRdb& s, double t0, double D, int size)
{
  const QDateTime t = dbtodt(t0);
  const long long days = static_cast<long long>(std::floor(D / 86400));
  const double r = std::fmod(D, 86400);
  const int hours = int(std::floor(r / 3600));
  const int minutes = int(std::floor(std::fmod(r, 3600) / 60));
  const float seconds = float(std::fmod(std::fmod(r, 3600), 60));
  const QByteArray dur = fmt("%03lld %02d %02d %07.4f", days, hours, minutes, double(seconds));
  const QByteArray header =
      fmt("[KVR5.x]\r\nData offset=%d\r\nStart time=%02d:%02d:%02d\r\nStart date=%02d-%02d-%04d\r\nTime "
          "duration=%s\r\nData type=FLOAT\r\nSpS=%0.2f\r\nGain=1\r\nStation=%s\r\nChannel=%s\r\nLC=%s\r\n",
          size, t.time().hour(), t.time().minute(), t.time().second(), t.date().day(), t.date().month(),
          t.date().year(), dur.constData(), s.sps, s.sta.constData(), s.chan.constData(), s.lcode.constData());
  QByteArray block(size, '\0');
  std::memcpy(block.data(), header.constData(), size_t(qMin(header.size(), size - 1)));
  return block;
}

} // namespace kvrsql

#endif
