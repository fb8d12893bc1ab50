// Shared by the SeedLink and ArcLink retrieval-thread tests: the settings a
// job reads, an inventory, Mini-SEED records packed by libmseed, a runner
// that records the thread's lines, and plain decoders of the output files.
#pragma once

#include "retrieval/gdt.h"
#include "gdt_job.h"
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"
#include "../../common/qt_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <libmseed.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ostream>

namespace sljob {

// 2011-07-04 00:00:00 UTC, day 185.
constexpr double kT0 = 1309737600.0;

// English texts, int32 little-endian CSS samples, as the tests expect them.
inline void setupKrsets()
{
  gdtjob::setupKrsets();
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

// 512-byte big-endian records of the samples in the given encoding, made
// by libmseed's packer, the first starting at start (epoch seconds). type
// is libmseed's sample type of T: 'i' int32, 'f' float, 'd' double.
template <typename T>
std::vector<std::string> packRecords(const Stream& s, double start, std::vector<T> samples, char type, int encoding)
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
  msr->encoding = static_cast<int8_t>(encoding);
  msr->byteorder = 1;
  msr->datasamples = samples.data();
  msr->numsamples = static_cast<int64_t>(samples.size());
  msr->sampletype = type;
  std::vector<std::string> out;
  int64_t packed = 0;
  msr_pack(msr, keepRecords, &out, &packed, 1, 0);
  msr->datasamples = nullptr;
  msr_free(&msr);
  return out;
}

// Steim-2 records of the samples.
inline std::vector<std::string> records(const Stream& s, double start, const std::vector<int32_t>& samples)
{
  return packRecords(s, start, samples, 'i', DE_STEIM2);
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

using gdtjob::Line;
template <class Thread>
using Job = gdtjob::Job<Thread>;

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

using gdtjob::readAll;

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

using gdtjob::i4;

}  // namespace sljob
