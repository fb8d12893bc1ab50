#include "support/sizes.h"

#include "support/formatsettings.h"

#include <gtest/gtest.h>

namespace {

struct Units {
  QString b, kb, mb, s, sec, min, h;
};
const Units en{" bytes", " Kbytes", " Mbytes", "s", " sec.", " min.", " h."};
const Units ru{QString::fromUtf8(" байт"), QString::fromUtf8(" Кб"), QString::fromUtf8(" Мб"),
               QString::fromUtf8("с"),     QString::fromUtf8(" сек."), QString::fromUtf8(" мин."),
               QString::fromUtf8(" ч.")};

// Expected texts are written with '.', and '.' stands for the locale's point.
QString local(const char* text)
{
  return QString::fromUtf8(text).replace('.', sysfmt.DecimalSeparator);
}

}  // namespace

TEST(Sizes, ByteCounts)
{
  struct Case {
    qint64 n;
    const char* number;  // without unit
    int unit;            // 0 bytes, 1 Kbytes, 2 Mbytes
  } cases[] = {
      {0, "0", 0},           {-5, "-5", 0},         {1023, "1023", 0},     {1024, "1", 1},
      {1536, "1.5", 1},      {1075, "1", 1},        {2047, "2", 1},        {1048575, "1024", 1},
      {1048576, "1", 2},     {1572864, "1.5", 2},   {10485760, "10", 2},   {5000000000LL, "4768.4", 2},
  };
  for (const Case& c : cases) {
    const QString want[3] = {QString(c.number) + en.b, local(c.number) + en.kb, local(c.number) + en.mb};
    EXPECT_EQ(bytes2hstr(c.n, en.b, en.kb, en.mb), want[c.unit]) << c.n;
    const QString wantRu[3] = {QString(c.number) + ru.b, local(c.number) + ru.kb, local(c.number) + ru.mb};
    EXPECT_EQ(bytes2hstr(c.n, ru.b, ru.kb, ru.mb), wantRu[c.unit]) << c.n;
  }
}

TEST(Sizes, Durations)
{
  struct Case {
    qint64 s;
    const char* en;
    const char* ru;
  } cases[] = {
      {0, "0 sec.", "0 сек."},
      {-1, "-1 sec.", "-1 сек."},
      {59, "59 sec.", "59 сек."},
      {60, "1 min.", "1 мин."},
      {61, "1 min., 1 sec.", "1 мин., 1 сек."},
      {3600, "1 h.", "1 ч."},
      {3601, "1 h., 1 sec.", "1 ч., 1 сек."},
      {3661, "1 h., 1 min., 1 sec.", "1 ч., 1 мин., 1 сек."},
      {7200, "2 h.", "2 ч."},
      {7260, "2 h., 1 min.", "2 ч., 1 мин."},
      {90061, "25 h., 1 min., 1 sec.", "25 ч., 1 мин., 1 сек."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds2hstr(c.s, en.sec, en.min, en.h), QString(c.en)) << c.s;
    EXPECT_EQ(seconds2hstr(c.s, ru.sec, ru.min, ru.h), QString::fromUtf8(c.ru)) << c.s;
  }
}

namespace {

qint64 fakeNow = 0;
qint64 fakeClock()
{
  return fakeNow;
}

// A meter set up as the receiving threads do, on the fake clock at t0.
tsptim startMeter(qint64 t0)
{
  fakeNow = t0;
  tsptim m;
  m.clock = fakeClock;
  m.tbegin = m.tstart = m.tupd = sptimnow(&m);
  return m;
}

void feed(tsptim& m, qint64 at, qint64 nbytes, qint64 expected = 0)
{
  fakeNow = at;
  dosptim(&m, nbytes, expected, en.b, en.kb, en.mb, en.s, en.sec, en.min, en.h);
}

}  // namespace

TEST(Sizes, MeterWaitsThreeSecondsForItsFirstText)
{
  tsptim m = startMeter(1000);
  feed(m, 1000, 100);
  feed(m, 1000, 100);
  feed(m, 1002, 0);
  EXPECT_EQ(m.spdtext, "");
  EXPECT_EQ(m.remtext, "");
  EXPECT_EQ(m.total, 200);
  feed(m, 1003, 0);
  EXPECT_EQ(m.secs[0], 3);
  EXPECT_EQ(m.speed, 66);
  EXPECT_EQ(m.spdtext, "66 bytes/s");
  EXPECT_EQ(m.remtext, "");  // no total size announced
  // The next update is due 3 seconds after this one.
  feed(m, 1005, 3000);
  EXPECT_EQ(m.spdtext, "66 bytes/s");
  feed(m, 1006, 0);
  EXPECT_EQ(m.spdtext, "533 bytes/s");  // 3200 bytes over 6 seconds
}

TEST(Sizes, MeterRollsItsIntervals)
{
  tsptim m = startMeter(0);
  feed(m, 10, 1000);
  feed(m, 12, 2000);
  EXPECT_EQ(m.spdtext, "100 bytes/s");
  EXPECT_EQ(m.nint, 0);
  feed(m, 30, 0);  // 30 seconds old: closed after the update
  EXPECT_EQ(m.spdtext, "100 bytes/s");
  EXPECT_EQ(m.nint, 1);
  EXPECT_EQ(m.bytes[1], 3000);
  EXPECT_EQ(m.secs[1], 30);
  EXPECT_EQ(m.bytes[0], 0);
  EXPECT_EQ(m.tstart, 30);
  feed(m, 45, 1500);  // the window holds the current and the closed interval
  EXPECT_EQ(m.speed, 100);

  // Intervals of 30 s with 300, 600, ... bytes: after six closings only the
  // newest four are held.
  m = startMeter(0);
  for (int k = 1; k <= 6; ++k)
    feed(m, 30 * k, 300 * k);
  EXPECT_EQ(m.nint, 4);
  EXPECT_EQ(m.bytes[1], 1800);
  EXPECT_EQ(m.bytes[4], 900);
  feed(m, 183, 0);
  EXPECT_EQ(m.speed, (1800 + 1500 + 1200 + 900) / (3 + 4 * 30));
  EXPECT_EQ(m.spdtext, "43 bytes/s");
}

TEST(Sizes, MeterRemainingTime)
{
  tsptim m = startMeter(0);
  m.calcrem = true;
  feed(m, 10, 1000000, 10000000);
  EXPECT_EQ(m.speed, 100000);
  EXPECT_EQ(m.rem, 90);
  EXPECT_EQ(m.remtext, "1 min., 30 sec.");
  EXPECT_EQ(m.spdtext, local("97.7 Kbytes/s"));

  // A total beyond the announced size gives negative seconds.
  m = startMeter(0);
  m.calcrem = true;
  feed(m, 3, 300, 0);
  EXPECT_EQ(m.remtext, "-3 sec.");
}

TEST(Sizes, MeterWithoutSpeedDividesByNothing)
{
  tsptim m = startMeter(0);
  m.calcrem = true;
  feed(m, 3, 30, 100);
  EXPECT_EQ(m.remtext, "7 sec.");
  feed(m, 153, 0, 100);  // 30 bytes over 153 seconds: speed 0
  EXPECT_EQ(m.speed, 0);
  EXPECT_EQ(m.spdtext, "0 bytes/s");
  EXPECT_EQ(m.rem, 153);
  EXPECT_EQ(m.remtext, "7 sec.");

  // An update over a window of no seconds at all clears both texts.
  m = startMeter(100);
  m.tupd = 90;
  m.spdtext = m.remtext = "old";
  feed(m, 100, 500);
  EXPECT_EQ(m.spdtext, "");
  EXPECT_EQ(m.remtext, "");
}
