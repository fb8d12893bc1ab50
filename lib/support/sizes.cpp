/*
 * Formats sizes and durations and measures transfer speed over a sliding window. dosptim adds
 * bytes to the open interval in slot 0, and every few seconds divides the window's bytes by its
 * seconds and formats the result. Intervals of 30 seconds or more are closed and shifted up, so
 * the window is the open interval and at most four closed ones. Nothing is locked, so calls on one
 * meter must not overlap.
 */
#include "support/sizes.h"

#include "support/formatsettings.h"
#include "support/numtext.h"

#include <QElapsedTimer>

static QString intText(qint64 n)
{
  return sysfmt.locale->toString(qlonglong(n));
}

QString bytes2hstr(qint64 n, const QString& unitB, const QString& unitKB, const QString& unitMB)
{
  if (n < 1024)
    return intText(n) + unitB;
  // 1048575 is the last count shown in unitKB; 1536 gives 1536 / 1024 = 1.5.
  const bool kilo = n <= 1048575;
  const double x = roundto2(double(n) / (kilo ? 1024.0 : 1048576.0), -1);
  return sysfmt.toString(x, 1) + (kilo ? unitKB : unitMB);
}

QString seconds2hstr(qint64 s, const QString& unitS, const QString& unitM, const QString& unitH)
{
  if (s < 60)
    return intText(s) + unitS;
  QString r;
  qint64 rest = s;
  if (s >= 3600) {
    r = intText(s / 3600) + unitH;
    rest = s % 3600;
  }
  // 3725 leaves 125 after the hour, so 2 minutes and 5 seconds.
  const qint64 m = rest / 60;
  const qint64 sec = rest % 60;
  if (m > 0)
    r += (r.isEmpty() ? QString() : QStringLiteral(", ")) + intText(m) + unitM;
  // From 60 up there is an hour or minute part already, so the separator needs no check.
  if (sec > 0)
    r += QStringLiteral(", ") + intText(sec) + unitS;
  return r;
}

qint64 sptimnow(const tsptim* m)
{
  if (m && m->clock)
    return m->clock();
  QElapsedTimer t;
  t.start();
  return t.msecsSinceReference() / 1000;
}

void dosptim(tsptim* m, qint64 nbytes, qint64 expected, const QString& unitB, const QString& unitKB,
             const QString& unitMB, const QString& unitPerSecond, const QString& unitS, const QString& unitM,
             const QString& unitH)
{
  m->total += nbytes;
  m->bytes[0] += nbytes;
  const qint64 now = sptimnow(m);
  m->tnow = now;
  m->tcur = now - m->tstart;
  m->secs[0] = m->tcur;

  if (now - m->tupd > 2) {
    m->tupd = now;
    // speed and rem first serve as sums of bytes and seconds, then take the results.
    m->speed = 0;
    m->rem = 0;
    for (int i = 0; i <= m->nint; ++i) {
      m->speed += m->bytes[i];
      m->rem += m->secs[i];
    }
    // No whole second has been counted yet; dividing would fail.
    if (m->rem == 0) {
      m->spdtext.clear();
      m->remtext.clear();
    } else {
      m->speed /= m->rem;
      m->spdtext = bytes2hstr(m->speed, unitB, unitKB, unitMB) + QLatin1Char('/') + unitPerSecond;
      // With no speed there is nothing to divide by; the last remaining-time
      // text stays.
      if (m->calcrem && m->speed > 0) {
        // With 3000000 of 10000000 bytes received at 100000 per second, 70 seconds remain.
        m->rem = (expected - m->total) / m->speed;
        m->remtext = seconds2hstr(m->rem, unitS, unitM, unitH);
      }
    }
  }

  if (m->tcur >= 30) {
    m->tstart = now;
    // From the oldest down, so each slot is copied before it is overwritten; the former slot 4
    // drops out.
    for (int i = 4; i > 1; --i) {
      m->bytes[i] = m->bytes[i - 1];
      m->secs[i] = m->secs[i - 1];
    }
    m->bytes[1] = m->bytes[0];
    // An interval closes only when a call comes, so its real length is kept rather than 30.
    m->secs[1] = m->tcur;
    m->bytes[0] = 0;
    m->secs[0] = 0;
    if (m->nint < 4)
      ++m->nint;
  }
}
