// Byte counts and durations as short texts, and the transfer meter that
// turns received bytes into a speed and a remaining-time text.
#ifndef SUPPORT_SIZES_H
#define SUPPORT_SIZES_H

#include <QString>
#include <QtGlobal>

// n with the unit that keeps it below 1024 (bytes, Kbytes, Mbytes), one
// decimal at most. The units carry their own leading blank.
QString bytes2hstr(qint64 n, const QString& unitB, const QString& unitKB, const QString& unitMB);
// s as hours, minutes and seconds, leaving out a part that is 0.
QString seconds2hstr(qint64 s, const QString& unitS, const QString& unitM, const QString& unitH);

// One transfer meter, owned by the receiving thread. Times are whole
// seconds of the meter's clock (sptimnow); the owner sets tbegin, tstart
// and tupd from it and clears nint, bytes[0], secs[0], total and calcrem
// before the first dosptim.
struct tsptim {
  QString remtext;  // remaining time, written by dosptim
  QString spdtext;  // speed, written by dosptim
  int nint = 0;     // closed intervals held, 0 to 4
  qint64 bytes[5] = {};  // [0] the current interval, [1..4] closed, newest first
  qint64 secs[5] = {};
  qint64 tstart = 0;  // start of the current interval
  qint64 tnow = 0;    // last call
  qint64 tupd = 0;    // last text update
  qint64 tbegin = 0;  // start of the transfer, the owner's
  qint64 tcur = 0;    // age of the current interval at the last call
  qint64 rem = 0;     // seconds over the window; remaining seconds after an update
  qint64 speed = 0;   // bytes over the window; bytes per second after an update
  qint64 total = 0;   // bytes received so far
  QString tottext;    // the owner's text of the announced size
  bool calcrem = false;  // the total size is known: compute the remaining time
  // Seconds on a monotonic clock, so that a step of the wall clock gives no
  // negative interval; null means the system's monotonic clock.
  qint64 (*clock)() = nullptr;
};

// The meter's current time in whole seconds.
qint64 sptimnow(const tsptim* m);
// Adds nbytes received just now and refreshes the texts at most once every
// 3 seconds. expected is the announced total size, used with calcrem.
void dosptim(tsptim* m, qint64 nbytes, qint64 expected, const QString& unitB, const QString& unitKB,
             const QString& unitMB, const QString& unitPerSecond, const QString& unitS, const QString& unitM,
             const QString& unitH);

#endif
