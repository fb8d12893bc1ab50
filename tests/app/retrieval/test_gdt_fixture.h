// Shared by the retrieval-thread and results-window tests: the settings a
// job reads, an inventory, ISI packets of every datum type, a runner that
// records the thread's lines, and plain decoders of the output files.
#pragma once

#include "retrieval/gdt.h"
#include "gdt_job.h"
#include "retrieval/gdt_isi.h"
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"
#include "output/wfdiscwriter.h"

#include "peers/isi_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace gdttest {

using Bytes = std::vector<uint8_t>;

// 2012-01-05 13:45:07 UTC, day 5 of 2012.
constexpr double kT0 = 1325771107.0;

// English texts, int32 little-endian CSS samples, upper-case codes and the
// year:day-of-year load date, as a job of the tests expects them.
inline void setupKrsets()
{
  gdtjob::setupKrsets();
  // Set after the shared setup so that these two values win over what it left. The settings are
  // global: a test that changes one must put it back.
  krsets.lddatefmt = 0;
  krsets.timeformat = 4;
}

// A rate of -1 stands for unknown and is then taken from the packet. A location of "" and one of
// two blanks differ: the wfdisc channel reads "SHZ" for the first and "LHZ  " for the second.
struct Chan {
  const char* sta;
  const char* chan;
  const char* loc;
  double sps;
};

inline void fillInventory(CNRTSINFO& info, const std::vector<Chan>& chans)
{
  for (const Chan& c : chans)
    info.AddStaChan(QString::fromLatin1(c.sta), QString(), QString::fromLatin1(c.chan), QString::fromLatin1(c.loc),
                    c.sps, true, true, nullptr);
}

// An uncompressed packet of any datum type, samples already in their
// big-endian wire form.
inline Bytes typedPacket(const peers::IsiName& name, int16_t factor, int16_t multiplier, double tofs, double tols,
                         uint8_t type, uint8_t size, uint32_t nsamp, const Bytes& data)
{
  // The order of these writes is the layout: name at byte 0, rate factor and multiplier at 12 and
  // 14, first and last sample times at 16 and 26, counts at 52 and 56, four description bytes from
  // 60, samples from 64. The damage tests patch packets at these offsets.
  Bytes v = peers::isiNameBytes(name);
  peers::putBE16(v, static_cast<uint16_t>(factor));
  peers::putBE16(v, static_cast<uint16_t>(multiplier));
  peers::putReal64(v, tofs);
  peers::putBE16(v, 0);
  peers::putReal64(v, tols);
  peers::putBE16(v, 0);
  for (int i = 0; i < 4; ++i)
    v.push_back(0);
  peers::putReal64(v, 0);
  peers::putBE32(v, 0);
  // Not checked against the data: the caller keeps nsamp times size equal to the data's length,
  // unless the mismatch is the test.
  peers::putBE32(v, nsamp);
  peers::putBE32(v, static_cast<uint32_t>(data.size()));
  v.push_back(1);  // uncompressed
  v.push_back(type);
  v.push_back(1);  // big-endian
  v.push_back(size);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

inline Bytes be16s(const std::vector<int16_t>& s)
{
  Bytes v;
  // The cast keeps the bit pattern, so -32768 goes out as 80 00.
  for (int16_t x : s)
    peers::putBE16(v, static_cast<uint16_t>(x));
  return v;
}

inline Bytes be32f(const std::vector<float>& s)
{
  Bytes v;
  for (float x : s)
    peers::putReal32(v, x);
  return v;
}

inline Bytes be64d(const std::vector<double>& s)
{
  Bytes v;
  for (double x : s)
    peers::putReal64(v, x);
  return v;
}

inline peers::IacpStep tsFrame(const Bytes& payload)
{
  return peers::IacpStep::frame(peers::kIsiGenericTs, payload);
}

// At the default factor of 100, 100 samples fill one second, so a packet at tofs + 1.0 follows
// without a gap.
inline peers::IacpStep int32Frame(const peers::IsiName& name, double tofs, const std::vector<int32_t>& samples,
                                  int16_t factor = 100)
{
  peers::IsiPacket p;
  p.name = name;
  p.factor = factor;
  p.tofs = tofs;
  p.samples = samples;
  return tsFrame(peers::isiPacketBytes(p));
}

inline peers::IacpStep complete()
{
  return peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
}

inline peers::IacpScript script(std::vector<peers::IacpStep> steps)
{
  peers::IacpScript s;
  s.steps = std::move(steps);
  s.lingerMs = 1000;
  return s;
}

// ramp(3, 10, 5) gives 10, 15, 20; the last value must fit in 32 bits.
inline std::vector<int32_t> ramp(int n, int32_t first, int32_t step = 1)
{
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i)
    v.push_back(first + step * i);
  return v;
}

using gdtjob::Line;
using IsiJob = gdtjob::Job<GDT_isi>;

inline GDT_params isiParams(CNRTSINFO* info, int port, const QString& dir, double beg, double end)
{
  GDT_params p;
  // Only the pointer is kept, so the inventory must outlive the job.
  p.info = info;
  p.server.address = QStringLiteral("127.0.0.1");
  p.server.port = port;
  p.server.protocol = 0;
  p.write_to = 1;
  p.dir = dir.endsWith('/') ? dir : dir + '/';
  p.file = QStringLiteral("job.wfdisc");
  p.timebeg = beg;
  p.timeend = end;
  return p;
}

using gdtjob::readAll;

inline QStringList lines(const QByteArray& text)
{
  QStringList out = QString::fromUtf8(text).split('\n');
  // Text ending in a newline splits into one empty string too many. Just one is dropped, so a
  // blank last line still counts.
  if (!out.isEmpty() && out.last().isEmpty())
    out.removeLast();
  return out;
}

using gdtjob::i4;

// A folder that does not exist also gives an empty list.
inline QStringList spoolFiles(const QString& dir)
{
  return QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::Files);
}

}  // namespace gdttest
