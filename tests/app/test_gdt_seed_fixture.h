// Shared by the SeedLink and ArcLink retrieval-thread tests: the settings a
// job reads, an inventory, Mini-SEED records packed by libmseed, a runner
// that records the thread's lines, and plain decoders of the output files.
#pragma once

#include "gdt.h"
#include "krsets.h"
#include "nrtsinfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <libmseed.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ostream>

// Failure messages show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << '"' << s.toStdString() << '"';
}

namespace sljob {

// 2011-07-04 00:00:00 UTC, day 185.
constexpr double kT0 = 1309737600.0;

// English texts, int32 little-endian CSS samples, as the tests expect them.
inline void setupKrsets()
{
  initkrsets();
  krsets.lang = 0;
  krsets.wfdfmt = 0;
  krsets.outputbyteorder = 0;
  krsets.cssstuc = 1;
  krsets.csschuc = 1;
  krsets.autorun = false;
  krsets.unit_sec = QStringLiteral(" sec.");
  krsets.unit_min = QStringLiteral(" min.");
  krsets.unit_hour = QStringLiteral(" h.");
  krsets.unit_s = QStringLiteral("s");
  krsets.unit_bytes = QStringLiteral(" bytes");
  krsets.unit_kbytes = QStringLiteral(" KB");
  krsets.unit_mbytes = QStringLiteral(" MB");
  krsets.txt_received = QStringLiteral(" received");
  krsets.txt_speed = QStringLiteral(", speed ");
  krsets.txt_untilfinish = QStringLiteral(", left ");
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");
}

struct Chan {
  const char* net;
  const char* sta;
  const char* chan;
  const char* loc;
};

inline void fillInventory(CNRTSINFO& info, const std::vector<Chan>& chans)
{
  for (const Chan& c : chans)
    info.AddStaChan(QString::fromLatin1(c.sta), QString::fromLatin1(c.net), QString::fromLatin1(c.chan),
                    QString::fromLatin1(c.loc), 0.0, true, true, nullptr);
}

struct Stream {
  const char* net = "GE";
  const char* sta = "APE";
  const char* loc = "00";
  const char* chan = "BHZ";
  double sps = 20.0;
};

inline void keepRecords(char* record, int reclen, void* out)
{
  static_cast<std::vector<std::string>*>(out)->emplace_back(record, static_cast<size_t>(reclen));
}

// 512-byte big-endian Steim-2 records of the samples, made by libmseed's
// packer, the first starting at start (epoch seconds).
inline std::vector<std::string> records(const Stream& s, double start, const std::vector<int32_t>& samples)
{
  MSRecord* msr = msr_init(nullptr);
  strcpy(msr->network, s.net);
  strcpy(msr->station, s.sta);
  strcpy(msr->location, s.loc);
  strcpy(msr->channel, s.chan);
  msr->dataquality = 'D';
  msr->starttime = MS_EPOCH2HPTIME(start);
  msr->samprate = s.sps;
  msr->reclen = 512;
  msr->encoding = DE_STEIM2;
  msr->byteorder = 1;
  std::vector<int32_t> copy = samples;
  msr->datasamples = copy.data();
  msr->numsamples = static_cast<int64_t>(copy.size());
  msr->sampletype = 'i';
  std::vector<std::string> out;
  int64_t packed = 0;
  msr_pack(msr, keepRecords, &out, &packed, 1, 0);
  msr->datasamples = nullptr;
  msr_free(&msr);
  return out;
}

inline std::vector<int32_t> ramp(int n, int32_t first, int32_t step = 3)
{
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i)
    v.push_back(first + step * i * (i % 2 ? -1 : 1));
  return v;
}

inline std::vector<int32_t> concat(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Samples of records as libmseed's reader decodes them.
inline std::vector<int32_t> decoded(const std::string& bytes)
{
  std::vector<int32_t> out;
  for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
    MSRecord* msr = nullptr;
    std::string rec = bytes.substr(at, 512);
    if (msr_parse(&rec[0], 512, &msr, 512, 1, 0) == MS_NOERROR && msr->sampletype == 'i') {
      const int32_t* s = static_cast<const int32_t*>(msr->datasamples);
      out.insert(out.end(), s, s + msr->numsamples);
    }
    msr_free(&msr);
  }
  return out;
}

// The final line of a job without an error, with the gap count given as
// shown ("no" or a number); the seconds are whatever the clock gave.
inline bool doneWith(const QString& text, const char* gaps)
{
  return text.startsWith(QStringLiteral("Done (") + QLatin1String(gaps) +
                         QStringLiteral(" gaps in data, downloaded in ")) &&
         text.endsWith(QStringLiteral(" sec.)"));
}

struct Line {
  QString text;
  int percent;
  int type;
};

// A thread class with its run() reachable and its lines recorded.
template <class Thread>
class Job : public Thread
{
public:
  explicit Job(const GDT_params& p) : Thread(p, nullptr)
  {
    QObject::connect(this, &GDT_thread::Thread_signal1, this,
                     [this](const QString& s, int percent, int type) { add({s, percent, type}); },
                     Qt::DirectConnection);
    QObject::connect(this, &GDT_thread::Thread_signal2, this,
                     [this](const QString& s, const QString&, int percent, int type) {
                       ++progress;
                       add({s, percent, type});
                     },
                     Qt::DirectConnection);
  }
  using Thread::run;

  std::vector<Line> lines()
  {
    QMutexLocker lock(&mutex);
    return recorded;
  }
  Line last()
  {
    QMutexLocker lock(&mutex);
    return recorded.empty() ? Line{} : recorded.back();
  }
  bool has(const QString& text)
  {
    QMutexLocker lock(&mutex);
    for (const Line& l : recorded)
      if (l.text.contains(text))
        return true;
    return false;
  }
  int progress = 0;

private:
  void add(const Line& l)
  {
    QMutexLocker lock(&mutex);
    recorded.push_back(l);
  }
  QMutex mutex;
  std::vector<Line> recorded;
};

inline GDT_params params(CNRTSINFO* info, int port, const QString& dir, int protocol, int writeTo = 1)
{
  GDT_params p;
  p.info = info;
  p.server.address = QStringLiteral("127.0.0.1");
  p.server.port = port;
  p.server.protocol = protocol;
  p.write_to = writeTo;
  p.dir = dir.endsWith('/') ? dir : dir + '/';
  p.file = writeTo == 1 ? QStringLiteral("job.wfdisc") : QStringLiteral("job");
  p.timebeg = kT0;
  p.timeend = kT0 + 3600;
  return p;
}

inline QByteArray readAll(const QString& name)
{
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

// The fields of each wfdisc line, split at blanks.
inline std::vector<QStringList> wfdiscRows(const QString& name)
{
  std::vector<QStringList> out;
  for (const QString& line : QString::fromLatin1(readAll(name)).split('\n', Qt::SkipEmptyParts))
    out.push_back(line.split(' ', Qt::SkipEmptyParts));
  return out;
}

// Field positions of a wfdisc line split at blanks.
enum WfdField { kSta = 0, kChan = 1, kTime = 2, kJdate = 5, kEnd = 6, kNsamp = 7, kRate = 8, kDfile = 16, kFoff = 17 };

// Little-endian int32 samples of a data file, n from byte offset foff.
inline std::vector<int32_t> i4(const QByteArray& data, int foff = 0, int n = -1)
{
  std::vector<int32_t> v;
  for (int at = foff; at + 4 <= data.size() && (n < 0 || static_cast<int>(v.size()) < n); at += 4) {
    uint32_t u = uint8_t(data[at]) | uint32_t(uint8_t(data[at + 1])) << 8 | uint32_t(uint8_t(data[at + 2])) << 16 |
                 uint32_t(uint8_t(data[at + 3])) << 24;
    v.push_back(static_cast<int32_t>(u));
  }
  return v;
}

}  // namespace sljob
