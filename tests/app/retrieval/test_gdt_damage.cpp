// The SeedLink thread behind a proxy that damages what the server sends:
// the shapes seen on real links, and a randomized run over seeds that knows
// none of them. What was stored is compared record by
// record and sample by sample with what was served.
#include "retrieval/gdt_seed.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/damaging_proxy.h"
#include "peers/seedlink_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "seeds.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <cstring>

using namespace sljob;
using peers::Damage;
using peers::DamagingProxy;
using peers::SeedLinkServer;
using peers::SeedLinkSession;
using peers::slDataPacket;

namespace {

using SeedJob = Job<GDT_seed>;

struct Served {
  int stream;
  double start;
  std::string record;
  std::vector<int32_t> samples;
};

const Stream kStreams[] = {
    {"GE", "APE", "00", "BHZ", 20.0},
    {"GE", "APE", "00", "BHN", 20.0},
    {"XX", "STU", "  ", "BHZ", 20.0},
};

// Samples as a datalogger gives them: noisy, so that a record holds a few
// hundred.
std::vector<int32_t> noise(int n, uint32_t seed)
{
  std::vector<int32_t> v;
  uint32_t x = seed;
  int32_t s = 0;
  for (int i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s += static_cast<int32_t>(x >> 22) - 512;
    v.push_back(s);
  }
  return v;
}

// Each stream's records from kT0 + 60 on, interleaved one by one as a
// server sends several streams.
std::vector<Served> serveAll(int streams, int samplesEach)
{
  std::vector<std::vector<Served>> per;
  for (int s = 0; s < streams; ++s) {
    const std::vector<int32_t> all = noise(samplesEach, 77u + static_cast<uint32_t>(s));
    const auto recs = records(kStreams[s], kT0 + 60, all);
    std::vector<Served> list;
    size_t at = 0;
    for (const std::string& r : recs) {
      MSRecord* m = nullptr;
      std::string copy = r;
      EXPECT_EQ(msr_parse(&copy[0], 512, &m, 512, 1, 0), MS_NOERROR);
      const size_t n = static_cast<size_t>(m->numsamples);
      list.push_back({s, kT0 + 60 + at / 20.0, r, std::vector<int32_t>(all.begin() + at, all.begin() + at + n)});
      at += n;
      msr_free(&m);
    }
    per.push_back(list);
  }
  std::vector<Served> out;
  for (size_t i = 0;; ++i) {
    bool any = false;
    for (const auto& l : per)
      if (i < l.size()) {
        out.push_back(l[i]);
        any = true;
      }
    if (!any)
      break;
  }
  return out;
}

// What a job stored, per stream: sample index from kT0 at 20 Hz to value,
// and how often each index was stored.
struct Stored {
  std::vector<std::map<long, int32_t>> samples;
  std::vector<std::map<long, int>> times;
  std::set<std::string> records;  // Mini-SEED output: the records as written
  std::set<std::string> unflagged;  // the same in readersView
};

// Where the differences of a Steim record's samples end: past the word
// that holds the last of them (the frames' control words say how many each
// word holds). The record's length when it cannot be told.
size_t steimDataEnd(const std::string& r, bool big)
{
  auto u32 = [&r, big](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<unsigned char>(r[at + (big ? i : 3 - i)])) << (24 - 8 * i);
    return v;
  };
  auto u16 = [&r, big](size_t at) {
    const unsigned a = static_cast<unsigned char>(r[at]), b = static_cast<unsigned char>(r[at + 1]);
    return big ? a << 8 | b : b << 8 | a;
  };
  const int encoding = r[52];
  const size_t begin = u16(44);
  const long count = static_cast<long>(u16(30));
  if ((encoding != 10 && encoding != 11) || begin < 48 || begin >= r.size())
    return r.size();
  long held = 0;
  for (size_t f = begin; f + 64 <= r.size(); f += 64) {
    const uint32_t codes = u32(f);
    for (int w = f == begin ? 3 : 1; w < 16; ++w) {
      const uint32_t code = codes >> (30 - 2 * w) & 3, top = u32(f + 4 * w) >> 30;
      static const int steim1[] = {0, 4, 2, 1}, steim2Code2[] = {0, 1, 2, 3}, steim2Code3[] = {5, 6, 7, 0};
      held += encoding == 10 ? steim1[code] : code == 1 ? 4 : code == 2 ? steim2Code2[top] : code == 3 ? steim2Code3[top] : 0;
      if (held >= count && code != 0)
        return f + 4 * static_cast<size_t>(w + 1);
    }
  }
  return r.size();
}

// A Mini-SEED record as its readers take it. The activity, clock and
// quality flags carry no check of their own, and no reader reads the spare
// byte of the start time, blockette 1000's reserved byte, the bytes
// between it and the data, or those after the word that holds the last
// sample: a record whose only damage lies there cannot be told from a good
// one. Nor can one whose rate factor and multiplier give the same rate.
std::string readersView(std::string r)
{
  auto i16 = [&r](size_t at, bool big) {
    const unsigned a = static_cast<unsigned char>(r[at]), b = static_cast<unsigned char>(r[at + 1]);
    return static_cast<int16_t>(big ? a << 8 | b : b << 8 | a);
  };
  const int year = static_cast<uint16_t>(i16(20, true));
  const bool big = year >= 1900 && year <= 2100;
  const double rate = ms_nomsamprate(i16(32, big), i16(34, big));
  const size_t end = steimDataEnd(r, big);
  r.replace(end, r.size() - end, r.size() - end, '\0');
  r.replace(27, 1, 1, '\0').replace(32, 4, 4, '\0').replace(36, 3, 3, '\0').replace(55, 9, 9, '\0');
  return r + std::string(reinterpret_cast<const char*>(&rate), sizeof rate);
}

// The samples a reader takes from a record whose frames were damaged, when
// the damage leaves nothing to show it: the record reads, its frames hold
// the count its header gives and end on its last-sample constant. Empty
// otherwise.
std::vector<int32_t> readAsSent(std::string rec, size_t count)
{
  MSRecord* m = nullptr;
  if (msr_parse(&rec[0], 512, &m, 512, 1, 0) != MS_NOERROR)
    return {};
  std::vector<int32_t> v;
  if (m->sampletype == 'i' && m->numsamples == static_cast<int64_t>(count) && count > 0) {
    const int32_t* d = static_cast<const int32_t*>(m->datasamples);
    v.assign(d, d + count);
  }
  msr_free(&m);
  // The constant: the third word of the first frame, big-endian as the
  // served records are.
  const size_t c = static_cast<size_t>(static_cast<unsigned char>(rec[44]) << 8 | static_cast<unsigned char>(rec[45])) + 8;
  if (v.empty() || c + 4 > rec.size())
    return {};
  uint32_t xn = 0;
  for (size_t i = 0; i < 4; ++i)
    xn = xn << 8 | static_cast<unsigned char>(rec[c + i]);
  if (static_cast<int32_t>(xn) != v.back())
    return {};
  return v;
}

long sampleIndex(double t)
{
  return std::lround((t - kT0) * 20.0);
}

Stored readCss(const QString& at, int streams)
{
  Stored st;
  st.samples.resize(static_cast<size_t>(streams));
  st.times.resize(static_cast<size_t>(streams));
  for (const QStringList& r : wfdiscRows(at + "job.wfdisc")) {
    const QString dfile = r[kDfile];
    int s = -1;
    for (int i = 0; i < streams; ++i) {
      const QString sta = QString::fromLatin1(kStreams[i].sta), chan = QString::fromLatin1(kStreams[i].chan);
      if (dfile.contains(sta + '.' + chan + '.'))
        s = i;
    }
    EXPECT_GE(s, 0) << dfile.toStdString();
    if (s < 0)
      continue;
    const auto v = i4(readAll(at + dfile), r[kFoff].toInt(), r[kNsamp].toInt());
    const long first = sampleIndex(r[kTime].toDouble());
    for (size_t k = 0; k < v.size(); ++k) {
      st.samples[static_cast<size_t>(s)][first + static_cast<long>(k)] = v[k];
      ++st.times[static_cast<size_t>(s)][first + static_cast<long>(k)];
    }
  }
  return st;
}

Stored readMseed(const QString& at, int streams)
{
  Stored st;
  st.samples.resize(static_cast<size_t>(streams));
  st.times.resize(static_cast<size_t>(streams));
  for (const QString& name : QDir(at).entryList({"*.mseed"}, QDir::Files)) {
    const QByteArray all = readAll(at + name);
    for (int off = 0; off + 512 <= all.size(); off += 512) {
      std::string rec(all.constData() + off, 512);
      st.records.insert(rec);
      st.unflagged.insert(readersView(rec));
      MSRecord* m = nullptr;
      std::string copy = rec;
      if (msr_parse(&copy[0], 512, &m, 512, 1, 0) != MS_NOERROR) {
        ADD_FAILURE() << "libmseed cannot read a record of " << name.toStdString();
        continue;
      }
      int s = -1;
      for (int i = 0; i < streams; ++i)
        if (std::string(m->station) == kStreams[i].sta && std::string(m->channel) == kStreams[i].chan)
          s = i;
      if (s >= 0 && m->sampletype == 'i') {
        const long first = sampleIndex(MS_HPTIME2EPOCH(static_cast<double>(m->starttime)));
        const int32_t* d = static_cast<const int32_t*>(m->datasamples);
        for (int64_t k = 0; k < m->numsamples; ++k) {
          st.samples[static_cast<size_t>(s)][first + k] = d[k];
          ++st.times[static_cast<size_t>(s)][first + k];
        }
      }
      msr_free(&m);
    }
  }
  return st;
}

// The gap count of a "Done (" line: 0 for "no", -1 for another line.
long doneGaps(const QString& text)
{
  if (doneWith(text, "no"))
    return 0;
  if (!text.startsWith("Done ("))
    return -1;
  return text.mid(6).section(' ', 0, 0).toLong();
}

// How one run is set up besides its damages.
struct RunSetup {
  int writeTo = 1;
  size_t pauseAfter = 0;  // the server pauses for a second and a half after that many packets
  bool exactWindow = false;  // the window is the served data's span, not an hour around it
  bool sendEnd = true;       // the server ends with END (else it holds the connection)
  // The thread's waits: the production ones, or, in the randomized runs,
  // short ones, so that no run sits through the production values; the
  // bound of a run is derived from them.
  double quietSeconds = 20.0, reconnectSeconds = 30.0;
  // A stream none of whose records reached the program intact has nothing
  // of its own to judge a damaged start, rate or count by. The fixed shapes
  // ask what the program tells from the station's other streams as well;
  // the randomized runs, whose draws such a stream cannot show, let its
  // samples be stored as received, where only a sample stored twice is
  // wrong.
  bool loneAsReceived = false;
};


// One run: the served records, the damages, the output. Returns what was
// wrong, one finding a line, empty when nothing was.
std::string runDamaged(const std::vector<Served>& served, int streams, const std::vector<Damage>& damages,
                       const RunSetup& setup)
{
  std::ostringstream bad;
  std::string data;
  unsigned seq = 1;
  std::vector<peers::Unit> units;
  for (const Served& r : served) {
    units.push_back({data.size(), 520, r.stream});
    data += slDataPacket(seq++, r.record);
  }
  const std::string end = setup.sendEnd ? "END" : "";
  SeedLinkSession ses;
  ses.data = {data + end};
  if (setup.pauseAfter > 0) {
    ses.data = {data.substr(0, setup.pauseAfter * 520), data.substr(setup.pauseAfter * 520) + end};
    ses.writeGapMs = 1500;
  }
  std::vector<SeedLinkSession> sessions{ses};
  const Damage* cut = nullptr;
  for (const Damage& d : damages)
    if (d.kind == Damage::Cut)
      cut = &d;
  if (cut != nullptr && cut->reconnect) {
    // The server, asked again, sends on from the packet the link broke in.
    SeedLinkSession again;
    again.data = {data.substr(cut->at / 520 * 520) + end};
    sessions.push_back(again);
  }
  SeedLinkServer server(sessions);
  DamagingProxy proxy(server.port(), damages, static_cast<int>(sessions.size()), "SL000001");
  CNRTSINFO info;
  std::vector<Chan> chans;
  for (int s = 0; s < streams; ++s)
    chans.push_back({kStreams[s].net, kStreams[s].sta, kStreams[s].chan, kStreams[s].loc});
  fillInventory(info, chans);
  QTemporaryDir dir;
  const QString at = dir.path() + '/';
  GDT_params p = params(&info, proxy.port(), at, 2, setup.writeTo);
  if (setup.exactWindow) {
    double first = 1e300, lastEnd = 0.0;
    for (const Served& r : served) {
      first = std::min(first, r.start);
      lastEnd = std::max(lastEnd, r.start + r.samples.size() / 20.0);
    }
    p.timebeg = first;
    p.timeend = lastEnd - 0.5 / 20.0;
  }
  SeedJob job(p);
  job.quietSeconds = setup.quietSeconds;
  job.reconnectSeconds = setup.reconnectSeconds;
  QElapsedTimer clock;
  clock.start();
  job.run();
  const qint64 took = clock.elapsed();
  const QString last = job.last().text;
  const Stored st = setup.writeTo == 2 ? readMseed(at, streams) : readCss(at, streams);

  // The job waits at most: a quiet spell that ends it, or, after a cut,
  // the reconnect delay and a quiet spell; the server's own pause; and the
  // work itself, a few seconds under the sanitizer on a busy machine.
  // A quiet spell is seen at the end of a poll of the socket (half a
  // second) at the latest.
  const double poll = 0.5;
  const double quiet = setup.quietSeconds, again = setup.reconnectSeconds;
  const qint64 bound = std::llround(1000 * (4.0 + quiet + poll + (cut != nullptr ? again + quiet + 2 * poll : 0.0) +
                                            (setup.pauseAfter > 0 ? 1.5 : 0.0)));
  if (took > bound)
    bad << "the job took " << took << " ms, more than its bound of " << bound << " ms\n";

  const std::vector<bool> touched = peers::touchedUnits(units, damages, data);
  // The streams of which no record reached the program intact; packets a
  // reconnect sends again arrive intact.
  std::vector<bool> unjudged(static_cast<size_t>(streams), setup.loneAsReceived);
  if (setup.loneAsReceived) {
    std::vector<Damage> firstLink;
    for (const Damage& d : damages)
      if (!(d.kind == Damage::Cut && d.reconnect))
        firstLink.push_back(d);
    const std::vector<bool> damaged = peers::touchedUnits(units, firstLink, data);
    for (size_t k = 0; k < served.size(); ++k)
      if (!damaged[k])
        unjudged[static_cast<size_t>(served[k].stream)] = false;
  }
  // Damage inside a record's frames that its last-sample constant shows is
  // stored as received, under a notice naming the stream: its values are
  // the server's business then, its times not.
  std::vector<bool> asReceived(static_cast<size_t>(streams), false);
  for (const auto& l : job.lines()) {
    const QString mark = QStringLiteral("reverse integration constant stored as received: ");
    const int at = l.text.indexOf(mark);
    if (at < 0)
      continue;
    const QString name = l.text.mid(at + mark.size());
    for (int s = 0; s < streams; ++s)
      if (name.contains(QLatin1Char('_') + QLatin1String(kStreams[s].sta) + QLatin1Char('_')) &&
          name.endsWith(QLatin1String(kStreams[s].chan)))
        asReceived[static_cast<size_t>(s)] = true;
  }
  // Edits inside a record's frames alone, that leave nothing to show them,
  // make a record no reader can tell from one sent so: its samples as a
  // reader takes them are what it may be stored as. Only where no copy of
  // it went elsewhere and nothing moved it other than a swap of it whole
  // or bytes put in, taken out or sent again wholly before it; then it is
  // found by its header, which must arrive once.
  std::vector<std::vector<int32_t>> asSent(served.size());
  std::vector<std::string> sentAs(served.size());
  const std::string inPlaceBytes = peers::applyDamages(data, damages);
  for (size_t k = 0; k < served.size(); ++k) {
    const std::string& rec = served[k].record;
    const size_t dataAt = static_cast<size_t>(static_cast<unsigned char>(rec[44]) << 8 | static_cast<unsigned char>(rec[45]));
    const size_t unitAt = 520 * k, frames = unitAt + 8 + dataAt, unitEnd = unitAt + 520;
    bool framesOnly = touched[k];
    bool moved = false;
    for (const Damage& d : damages) {
      const bool edit = d.kind == Damage::Overwrite || d.kind == Damage::Garble;
      const size_t e = d.at + (d.kind == Damage::Overwrite ? d.bytes.size() : d.len);
      const bool copiesIt = (d.kind == Damage::Swap || (d.kind == Damage::Splice && d.bytes.empty())) &&
                            d.from < unitEnd && d.from + d.fromLen > unitAt;
      const bool keepsPlaces = edit || (d.kind == Damage::Splice && d.bytes.empty() && d.fromLen == d.len);
      const bool movesWhollyBefore =
          (d.kind == Damage::Insert || d.kind == Damage::Remove || d.kind == Damage::Repeat) && e <= unitAt;
      // Swapped whole with another unit, it arrives once, elsewhere.
      const bool swappedWhole = d.kind == Damage::Swap && d.len == 520 && d.fromLen == 520 &&
                                (d.at == unitAt || d.from == unitAt);
      if (movesWhollyBefore || swappedWhole)
        moved = true;
      else if (copiesIt || (d.at < unitEnd && !keepsPlaces) ||
               (edit && d.at < unitEnd && e > unitAt && (d.at < frames || e > unitEnd)) ||
               (!edit && d.at < unitEnd && e > unitAt))
        framesOnly = false;
    }
    size_t at = unitAt + 8;
    if (!moved && inPlaceBytes.size() < unitEnd)
      framesOnly = false;
    if (framesOnly && moved) {
      const std::string head = rec.substr(0, dataAt);
      at = inPlaceBytes.find(head);
      if (dataAt < 48 || at == std::string::npos || inPlaceBytes.find(head, at + 1) != std::string::npos ||
          at + 512 > inPlaceBytes.size())
        framesOnly = false;
    }
    if (framesOnly) {
      sentAs[k] = inPlaceBytes.substr(at, 512);
      asSent[k] = readAsSent(sentAs[k], served[k].samples.size());
    }
  }
  std::vector<std::map<long, int32_t>> want(static_cast<size_t>(streams));
  for (size_t j = 0; j < served.size(); ++j) {
    const Served& r = served[j];
    const std::vector<int32_t>& v = asSent[j].empty() ? r.samples : asSent[j];
    for (size_t k = 0; k < v.size(); ++k)
      want[static_cast<size_t>(r.stream)][sampleIndex(r.start) + static_cast<long>(k)] = v[k];
  }
  for (int s = 0; s < streams; ++s) {
    for (const auto& t : st.times[static_cast<size_t>(s)])
      if (t.second != 1)
        bad << "stream " << s << ": sample " << t.first << " stored " << t.second << " times\n";
    for (const auto& v : st.samples[static_cast<size_t>(s)]) {
      if (unjudged[static_cast<size_t>(s)])
        break;
      const auto w = want[static_cast<size_t>(s)].find(v.first);
      if (w == want[static_cast<size_t>(s)].end())
        bad << "stream " << s << ": sample " << v.first << " never served\n";
      else if (v.second != w->second && !asReceived[static_cast<size_t>(s)])
        bad << "stream " << s << ": sample " << v.first << " stored as " << v.second << ", served as " << w->second
            << "\n";
    }
  }
  if (setup.writeTo == 2) {
    std::set<std::string> sentUnflagged;
    for (size_t k = 0; k < served.size(); ++k)
      sentUnflagged.insert(readersView(asSent[k].empty() ? served[k].record : sentAs[k]));
    for (const std::string& r : st.records) {
      bool excused = false;
      for (int k = 0; k < streams; ++k) {
        const bool ofK = r.compare(8, 5, std::string(kStreams[k].sta) + std::string(5 - strlen(kStreams[k].sta), ' ')) == 0 &&
                         r.compare(15, 3, kStreams[k].chan) == 0;
        excused = excused || (ofK && (asReceived[static_cast<size_t>(k)] || unjudged[static_cast<size_t>(k)]));
      }
      if (!sentUnflagged.count(readersView(r)) && !excused)
        bad << "a Mini-SEED record that was never served: " << r.substr(0, 20) << "\n";
    }
  }
  // Untouched records stored exactly; the holes left by the others.
  std::vector<bool> missing(served.size(), false);
  for (size_t k = 0; k < served.size(); ++k) {
    const Served& r = served[k];
    const std::vector<int32_t>& sent = asSent[k].empty() ? r.samples : asSent[k];
    bool whole = true;
    for (size_t i = 0; i < sent.size() && whole; ++i) {
      const auto& m = st.samples[static_cast<size_t>(r.stream)];
      const auto v = m.find(sampleIndex(r.start) + static_cast<long>(i));
      whole = v != m.end() && (v->second == sent[i] || (asReceived[static_cast<size_t>(r.stream)] && touched[k]));
    }
    if (setup.writeTo == 2 && !(asReceived[static_cast<size_t>(r.stream)] && touched[k]) &&
        !st.unflagged.count(readersView(asSent[k].empty() ? r.record : sentAs[k])))
      whole = false;
    missing[k] = !whole;
    if (!touched[k] && !whole)
      bad << "untouched record " << k << " (stream " << r.stream << ") not stored as served\n";
  }
  // Damage that reached the server's END (overwritten, or moved in among
  // the packets) leaves nothing to tell the end by: the job may then end
  // on the silence, naming the streams that end short.
  const std::string arrived = peers::applyDamages(data + end, damages);
  // Records taken out at a stream's end leave no trace where the packets
  // that came are numbered on one by one up to END, and either nothing of
  // those records reaches what a reader takes of them, or each of them
  // reads as a record served, in its stream's order: the link is then one
  // from a server that holds fewer records, and they are no hole.
  std::vector<bool> unseen(served.size(), false);
  const size_t cameWhole = arrived.size() >= end.size() ? (arrived.size() - end.size()) / 520 : 0;
  bool numbered = setup.sendEnd && cut == nullptr && !end.empty() && arrived.size() == 520 * cameWhole + end.size() &&
                  arrived.compare(arrived.size() - end.size(), end.size(), end) == 0 && cameWhole < served.size();
  for (size_t i = 0; numbered && i < cameWhole; ++i)
    numbered = arrived.compare(520 * i, 8, data, 520 * i, 8) == 0;
  if (numbered) {
    std::map<std::string, size_t> readAsServed;
    for (size_t k = 0; k < served.size(); ++k)
      readAsServed[readersView(served[k].record)] = k;
    std::vector<bool> came(served.size(), false);
    // Per stream, the latest record a packet that came reads as.
    std::vector<long> latest(static_cast<size_t>(streams), -1);
    bool inOrder = true;
    for (size_t i = 0; i < cameWhole; ++i) {
      const auto r = readAsServed.find(readersView(arrived.substr(520 * i + 8, 512)));
      if (r == readAsServed.end() || came[r->second]) {
        inOrder = false;
        continue;
      }
      long& l = latest[static_cast<size_t>(served[r->second].stream)];
      inOrder = inOrder && static_cast<long>(r->second) > l;
      l = std::max(l, static_cast<long>(r->second));
      came[r->second] = true;
    }
    auto atTail = [&](size_t k) { return static_cast<long>(k) > latest[static_cast<size_t>(served[k].stream)]; };
    for (size_t k = 0; inOrder && k < served.size(); ++k)
      unseen[k] = !came[k] && atTail(k);
    for (size_t k = cameWhole; k < served.size(); ++k) {
      if (unseen[k] || !atTail(k))
        continue;
      std::string flipped = data + end;
      for (size_t i = 520 * k; i < 520 * (k + 1); ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
      const std::string other = peers::applyDamages(flipped, damages);
      bool trace = other.size() != arrived.size();
      for (size_t i = 0; i < cameWhole && !trace; ++i)
        trace = other.compare(520 * i, 8, arrived, 520 * i, 8) != 0 ||
                readersView(other.substr(520 * i + 8, 512)) != readersView(arrived.substr(520 * i + 8, 512));
      unseen[k] = !trace;
    }
  }
  long holes = 0;
  for (int s = 0; s < streams; ++s) {
    bool inHole = false;
    for (size_t k = 0; k < served.size(); ++k) {
      if (served[k].stream != s)
        continue;
      const bool hole = missing[k] && !unseen[k];
      if (hole && !inHole)
        ++holes;
      inHole = hole;
    }
  }
  const long gaps = doneGaps(last);
  const bool endLost = setup.sendEnd && cut == nullptr &&
                       (arrived.size() < end.size() || arrived.compare(arrived.size() - end.size(), end.size(), end) != 0);
  const bool silence = endLost && last.contains(QStringLiteral("sent nothing more for"));
  // A link that broke for good may end the job with its failure; any other
  // run ends with "Done (" and a count no smaller than the holes.
  if (gaps < 0 && !(cut != nullptr && !cut->reconnect) && !silence)
    bad << "final line: " << last.toStdString() << "\n";
  if (gaps >= 0 && gaps < holes)
    bad << holes << " holes, final line: " << last.toStdString() << "\n";
  if (!bad.str().empty() && getenv("DAMAGE_DEBUG")) {
    for (size_t k = 0; k < served.size(); ++k)
      if (missing[k])
        bad << "  record " << k << " (stream " << served[k].stream << ") missing\n";
    for (const auto& l : job.lines())
      bad << "  | " << l.text.toStdString() << "\n";
  }
  return bad.str();
}

void checkRun(const std::vector<Served>& served, int streams, const std::vector<Damage>& damages, int writeTo,
              const std::string& what, size_t pauseAfter = 0)
{
  RunSetup setup;
  setup.writeTo = writeTo;
  setup.pauseAfter = pauseAfter;
  const std::string bad = runDamaged(served, streams, damages, setup);
  EXPECT_TRUE(bad.empty()) << what << "\n" << bad;
}

// One shape of damage into CSS and into Mini-SEED, set up otherwise as
// setup says: nothing may be wrong in either.
void checkBothOutputs(const std::vector<Served>& served, const std::string& name, const std::vector<Damage>& damages,
                      RunSetup setup)
{
  for (int writeTo : {1, 2}) {
    setup.writeTo = writeTo;
    const std::string bad = runDamaged(served, 3, damages, setup);
    EXPECT_TRUE(bad.empty()) << name << (writeTo == 2 ? ", Mini-SEED" : ", CSS") << "\n" << bad;
  }
}

class GdtDamage : public ::testing::Test
{
protected:
  void SetUp() override { setupKrsets(); }
};

}  // namespace

// The shapes of damage found on real links, each at a place where the
// gap rule alone cannot see the hole it leaves.
TEST_F(GdtDamage, SeedLinkShapesTellTheTruthAboutWhatWasStored)
{
  const auto served = serveAll(3, 1500);
  ASSERT_GE(served.size(), 12u);
  const size_t n = served.size();
  // The last packet of stream 0, followed by other streams' packets.
  size_t lastOf0 = 0;
  for (size_t k = 0; k < n; ++k)
    if (served[k].stream == 0)
      lastOf0 = k;
  ASSERT_LT(lastOf0 + 1, n);
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      {"a stream's last record damaged, other streams after it",
       {{Damage::Garble, lastOf0 * 520 + 8 + 64, "", 300, 5}}},
      {"station code damaged at a stream's head", {{Damage::Overwrite, 0 * 520 + 8 + 8, "QQQQQ"}}},
      {"station code damaged at a stream's tail", {{Damage::Overwrite, lastOf0 * 520 + 8 + 8, "QQQQQ"}}},
      {"the first records of two streams damaged",
       {{Damage::Garble, 0 * 520 + 8 + 64, "", 200, 1}, {Damage::Garble, 1 * 520 + 8 + 64, "", 200, 2}}},
      {"one byte inserted before a record's last byte", {{Damage::Insert, 2 * 520 + 519, "\x55"}}},
      {"bytes removed from a packet's tail", {{Damage::Remove, 3 * 520 + 470, "", 40}}},
      // A record flushed short: its unused frames now hold the next
      // packet's beginning, which its samples cannot show.
      {"bytes removed from a short record's unused tail", {{Damage::Remove, lastOf0 * 520 + 500, "", 12}}},
      {"sequence number garbled", {{Damage::Overwrite, 4 * 520 + 3, "zz"}}},
      {"start time out of range", {{Damage::Overwrite, 5 * 520 + 8 + 24, "\xa8"}}},
      {"start moved a day later", {{Damage::Overwrite, 5 * 520 + 8 + 22, std::string("\x00\xba", 2)}}},
      // Still inside the window: the stream's true records after it must
      // not be taken for overlaps.
      {"start moved ten minutes later", {{Damage::Overwrite, 6 * 520 + 8 + 25, "\x0b"}}},
      // Too few bytes are left of the two for a packet: what was removed
      // may have held more than the one cut short.
      {"bytes removed from a stream's last packet through the next one's, the last",
       {{Damage::Remove, (n - 2) * 520 + 245, "", 560}}},
      {"start moved ten minutes later, the next record lost too",
       {{Damage::Overwrite, 6 * 520 + 8 + 25, "\x0b"}, {Damage::Garble, 9 * 520 + 8 + 64, "", 300, 3}}},
      // Numbered right before the stream's second record, a minute apart
      // from it: the third record tells which of the two moved.
      {"a stream's first record a minute early", {{Damage::Overwrite, 2 * 520 + 8 + 24, std::string(3, '\0')}}},
      // The third stream's second record damaged in its frames, its third
      // one's data offset zeroed and its fourth one's start fraction zeroed,
      // moving it back over the third one's span: its fifth, intact, goes
      // on from its last sample yet begins where the third one's header
      // puts the fourth one's end.
      {"a record moved back over a skipped one's header span, the next one intact",
       {{Damage::Overwrite, 5 * 520 + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, 8 * 520 + 8 + 45, std::string(2, '\0')},
        {Damage::Overwrite, 11 * 520 + 8 + 27, std::string(3, '\0')}}},
      // The third stream's first record at a damaged rate, its frames
      // damaged too: stored as received, its last sample is not the one
      // its intact second record's frames go on from, and places nothing.
      {"a stream's first record at a damaged rate with damaged frames, the rest intact",
       {{Damage::Overwrite, 2 * 520 + 8 + 33, "\x5c"}, {Damage::Overwrite, 2 * 520 + 8 + 213, "\x13\x13"}}},
  };
  for (const Case& c : cases)
    for (int writeTo : {1, 2})
      checkRun(served, 3, c.damages, writeTo, std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));

  // One stream alone: what one of its records claims must not end the job.
  const auto one = serveAll(1, 1500);
  ASSERT_GE(one.size(), 4u);
  const Case alone[] = {
      {"a tiny rate on the first record", {{Damage::Overwrite, 0 * 520 + 8 + 32, std::string("\x80\x00", 2)}}},
      {"a tiny rate on the second record", {{Damage::Overwrite, 1 * 520 + 8 + 32, std::string("\x80\x00", 2)}}},
      {"the first record's start moved ten minutes later", {{Damage::Overwrite, 0 * 520 + 8 + 25, "\x0b"}}},
  };
  for (const Case& c : alone)
    for (int writeTo : {1, 2})
      checkRun(one, 1, c.damages, writeTo, std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
  // The link falls quiet after that record, so that nothing follows on
  // from it for a while.
  checkRun(one, 1, alone[0].damages, 1, std::string(alone[0].name) + ", a pause after it", 1);

  // A minute of each stream, the last record of one moved a minute early:
  // it ends where the stream's first record begins, yet is numbered after
  // it.
  const auto minute = serveAll(3, 1200);
  size_t lastOf1 = 0;
  for (size_t k = 0; k < minute.size(); ++k)
    if (minute[k].stream == 1)
      lastOf1 = k;
  for (int writeTo : {1, 2})
    checkRun(minute, 3, {{Damage::Overwrite, lastOf1 * 520 + 8 + 25, std::string(1, '\0')}}, writeTo,
             std::string("a stream's last record a minute early, right before its first") +
                 (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
}

// A record that does not follow on from its stream is judged by the
// stream's next record; a unit of no known stream stands for no stream's
// end. The window is exactly the served data's, so that the job may end
// as soon as every stream's own records reach its end.
TEST_F(GdtDamage, SeedLinkRecordsAreJudgedByTheirNeighbours)
{
  const auto served = serveAll(3, 1500);
  ASSERT_GE(served.size(), 15u);
  auto unit = [](size_t k) { return k * 520; };
  // The last packet sent, a stream's last record, and that stream's first
  // packet and another stream's.
  const size_t last = served.size() - 1;
  size_t firstOfLast = 0, firstOfOther = 0;
  while (served[firstOfLast].stream != served[last].stream)
    ++firstOfLast;
  while (served[firstOfOther].stream == served[last].stream)
    ++firstOfOther;
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      // The copy is held, then shown false; the true record, later, is kept.
      {"a later record of the same stream spliced in early",
       {{Damage::Splice, unit(3), "", 520, 1, unit(9), 520}}},
      {"a later record of another stream spliced in early", {{Damage::Splice, unit(3), "", 520, 1, unit(7), 520}}},
      {"two records of one stream swapped", {{Damage::Swap, unit(3), "", 520, 1, unit(6), 520}}},
      // The record sent late comes before the one held: both are kept.
      // Two of a stream that holds nothing yet disagree: the third says
      // which is its own.
      {"a stream's second record moved before its first", {{Damage::Overwrite, unit(3) + 8 + 25, std::string(2, '\0')}}},
      // Nothing follows to settle it: off its stream's sample grid, its
      // time is damaged.
      {"a stream's last record off its grid", {{Damage::Overwrite, unit(12) + 8 + 42, "\x01"}}},
      {"a stream's first record swapped with a later one of another stream",
       {{Damage::Swap, unit(2), "", 520, 1, unit(6), 520}}},
      // The copy and the true record agree: one is stored, and the place
      // the copy took may have been any stream's.
      {"a stream's first record replaced by a copy of its second",
       {{Damage::Splice, unit(0), "", 520, 1, unit(3), 520}}},
      {"another stream's first record in place of one", {{Damage::Splice, unit(1), "", 520, 1, unit(2), 520}}},
      // The copy of a stream's last record makes that stream reach the
      // window's end early; the record whose place it took is lost, and
      // only the genuine one, sent last, shows it.
      {"a stream's first record replaced by a copy of its last",
       {{Damage::Splice, unit(firstOfLast), "", 520, 1, unit(last), 520}}},
      {"another stream's first record replaced by a copy of a stream's last",
       {{Damage::Splice, unit(firstOfOther), "", 520, 1, unit(last), 520}}},
      {"two records of one stream swapped, another stream's between them",
       {{Damage::Swap, unit(4), "", 520, 1, unit(10), 520}}},
      // The unit names no stream; the other streams' last records follow.
      {"a stream's last record with its station code damaged",
       {{Damage::Overwrite, unit(12) + 8 + 8, "QQQQQ"}}},
      {"a stream's last record with a damaged station code sent twice",
       {{Damage::Repeat, unit(12), "", 520}, {Damage::Overwrite, unit(12) + 8 + 8, "\x01"}}},
      // Bytes removed from a packet through most of the next, a stream's
      // last: nothing of it is seen, the cut may have held any stream's.
      {"bytes removed from a packet's tail through a stream's last record",
       {{Damage::Remove, unit(11) + 446, "", 561}}},
  };
  RunSetup setup;
  setup.exactWindow = true;
  for (const Case& c : cases)
    checkBothOutputs(served, c.name, c.damages, setup);
}

// Where what was lost cannot be told to be one stream's, the final line
// counts a hole at every place it could have left one: never fewer gaps
// than holes. Three streams of four records each, interleaved (packet k is
// stream k % 3's record k / 3), in a window an hour wide.
TEST_F(GdtDamage, SeedLinkGapsCountEveryPlaceALostPacketCouldHaveLain)
{
  const auto served = serveAll(3, 1200);
  ASSERT_EQ(served.size(), 12u);
  for (size_t k = 0; k < served.size(); ++k)
    ASSERT_EQ(served[k].stream, static_cast<int>(k % 3));
  auto unit = [](size_t k) { return k * 520; };
  struct Case {
    const char* name;
    std::vector<Damage> damages;
    bool exactWindow = false;  // the window is the served data's span
  } cases[] = {
      // A copy sent again took the place of one unit: where the copy came,
      // or where the one stored came, whichever of the two is the copy.
      {"a stream's last record sent in place of its second and of another stream's last",
       {{Damage::Splice, unit(5), "", 520, 1, unit(11), 520}, {Damage::Splice, unit(10), "", 520, 1, unit(11), 520}}},
      // A record sent ahead of its stream may have left its own place to
      // a copy: what took that place lies where the record came.
      {"a stream's third record in place of its first, its own place taken by a copy of another's last",
       {{Damage::Splice, unit(2), "", 520, 1, unit(8), 520},
        {Damage::Splice, unit(8), "", 520, 1, unit(9), 520},
        {Damage::Overwrite, unit(10) + 500, std::string(51, '\x1e')}},
       true},
      {"a stream's third record in place of another's first, its own packet losing its head",
       {{Damage::Splice, unit(0), "", 520, 1, unit(8), 520}, {Damage::Remove, unit(7) + 209, "", 364}}},
      // Bytes removed from a packet's end through the next packet whole
      // and the head of the one after: what is passed over is shorter than
      // a packet, yet two were lost.
      {"bytes removed from a stream's last record through the next stream's and into the third's",
       {{Damage::Remove, unit(9) + 505, "", 548}}},
      // Two removals across packet boundaries leave less than a packet in
      // front of the next whole one: the framing breaks once, yet the
      // numbers skipped show two packets lost there besides the one cut.
      {"bytes removed from a packet into the next twice, the second into a third",
       {{Damage::Remove, unit(8) + 154, "", 497}, {Damage::Remove, unit(9) + 446, "", 578}}},
      // A stream's third packet swapped with its last, bytes removed from
      // the packet after the third's place through the next into the last:
      // the third, stored last of its stream, came out of order, and the
      // tail passed over before it may have been its stream's last.
      {"a stream's third packet swapped with its last, bytes removed from the next two into the last, its second "
       "lengthened",
       {{Damage::Insert, unit(5) + 504, std::string(411, 'x')},
        {Damage::Remove, unit(9) + 455, "", 600},
        {Damage::Swap, unit(8), "", 520, 1, unit(11), 520}}},
      // A record whose codes name no stream asked for, its header readable
      // otherwise: one damaged in its codes lies where its times show,
      // and a copy of one stored took the place of a unit of any stream.
      {"a stream's last record with its channel code damaged", {{Damage::Overwrite, unit(9) + 8 + 15, "\xdf\xcb"}}},
      // Network codes readable but another's than the asked station's:
      // the server sends a station's records under its own network only.
      {"a stream's first record with its network code another network's",
       {{Damage::Overwrite, unit(1) + 8 + 18, "ZZ"}},
       true},
      // Codes readable as a channel of the station not asked for, over
      // frames whose last sample is not their constant: one of the job's
      // own records, damaged twice.
      {"a stream's last record with its channel code another channel's, its frames damaged",
       {{Damage::Overwrite, unit(10) + 8 + 15, "BHE"},
        {Damage::Overwrite, unit(10) + 8 + 64 + 4 * 5 + 3,
         std::string(1, static_cast<char>(served[10].record[64 + 4 * 5 + 3] ^ 1))}}},
      // Codes readable as another stream of the station over whole frames,
      // which its stream's next record goes on from: the stream's own.
      {"a stream's first record with its location and channel codes another stream's",
       {{Damage::Overwrite, unit(0) + 8 + 13, "8888"}}},
      {"a stream's last record with a lower-case letter in its location code",
       {{Damage::Overwrite, unit(10) + 8 + 14, "i"}}},
      // Codes readable as a stream of the station not asked for, over
      // frames that lead on from the last sample a stream stored, at the
      // time that stream goes on: that stream's own, its codes damaged.
      {"a stream's last record with its location and channel codes another stream's, the window its span",
       {{Damage::Overwrite, unit(9) + 8 + 14, "QQQQ"}},
       true},
      {"a record with its station code damaged sent after its stream's next, another of the stream damaged",
       {{Damage::Garble, unit(1) + 16, "", 2, 1},
        {Damage::Swap, unit(1), "", 520, 1, unit(4), 520},
        {Damage::Insert, unit(7) + 65, std::string(323, 'x')}},
       true},
      {"a copy in place of a stream's first record, the genuine one's header unreadable, another stream's record lost",
       {{Damage::Splice, unit(0), "", 520, 1, unit(3), 520},
        {Damage::Overwrite, unit(3) + 8 + 51, std::string(63, '\x01')},
        {Damage::Splice, unit(7), "", 520, 1, unit(8), 520}}},
      {"a copy in place of a stream's first record, the genuine one's station code damaged, the next one damaged",
       {{Damage::Splice, unit(0), "", 520, 1, unit(3), 520},
        {Damage::Garble, unit(3) + 16, "", 4, 1},
        {Damage::Overwrite, unit(4) + 56, std::string(1, '\0')}}},
      // The link breaks inside a packet that lost its end, and the server
      // asked again sends on from the next one: what came of it was thrown
      // away with the connection, and nothing else shows it lost.
      {"the link cut inside a packet after one that lost its end, the server resuming behind it",
       {{Damage::Remove, unit(9) + 341, "", 222}, {Damage::Cut, unit(10) + 54, "", 0, 1, 0, 0, 0, true}}},
      // What came after the last whole packet begins none: the tail of a
      // packet whose beginning was removed, thrown away with the link.
      {"the link cut behind a packet's tail that bytes removed left, the server resuming behind it",
       {{Damage::Remove, unit(0) + 402, "", 488}, {Damage::Cut, unit(2) + 208, "", 0, 1, 0, 0, 0, true}},
       true},
      // A stream's last packet sent in place of its one before and lost
      // there: what the stream stored follows on and ends a packet short
      // of the others, well short of the window.
      {"a stream's last packet swapped with its one before, its header damaged",
       {{Damage::Swap, unit(6), "", 520, 1, unit(9), 520}, {Damage::Overwrite, unit(9), std::string(6, '\x9d')}}},
      {"a stream's last packet swapped with its one before, its head removed with the tail of the one in front",
       {{Damage::Swap, unit(6), "", 520, 1, unit(9), 520}, {Damage::Remove, unit(5) + 177, "", 558}}},
      // A stream's last packet swapped with its one before, both it and
      // the stream's second unreadable: the break in what was stored holds
      // one, the other lies at the end.
      {"a stream's second record and its last unreadable, the last swapped with its one before",
       {{Damage::Insert, unit(4) + 279, std::string(6, 'x')},
        {Damage::Swap, unit(7), "", 520, 1, unit(10), 520},
        {Damage::Overwrite, unit(10) + 54, "\xff"}},
       true},
      // A stream's last packet in place of its second, and its second in
      // place of its first: the copy of the last sent in its own place
      // lost its head, and what lost the first shows only in the copy's
      // early place.
      {"a stream's last record in place of its second, its second in place of its first, the last cut short",
       {{Damage::Splice, unit(5), "", 520, 1, unit(11), 520},
        {Damage::Splice, unit(2), "", 520, 1, unit(5), 520},
        {Damage::Remove, unit(10) + 264, "", 442}},
       true},
      // Exactly one packet's length removed across a packet boundary: the
      // framing holds, the packet in front keeps its header over the next
      // one's tail, and the next one leaves nothing but its number.
      {"one packet's length removed from a stream's first record into another stream's first",
       {{Damage::Remove, unit(0) + 306, "", 520}}},
      {"one packet's length removed from a stream's last record into another stream's last",
       {{Damage::Remove, unit(9) + 306, "", 520}}},
      // Cut inside the record's header: the packet in front keeps its
      // codes over the next one's times and frames, whole but false.
      {"one packet's length removed from a stream's first record header into another stream's first",
       {{Damage::Remove, unit(0) + 30, "", 520}}},
      {"one packet's length removed from a stream's last record header into another stream's last",
       {{Damage::Remove, unit(9) + 30, "", 520}},
       true},
      // Cut right behind the header: the frames are all the next one's,
      // whose count is the same, so only its first difference, which
      // leads on from that stream's sample, tells them apart.
      {"one packet's length removed from behind a stream's second record header into another stream's third",
       {{Damage::Remove, unit(5) + 73, "", 520}}},
      // Two damaged units laid at one end of their stream that has room
      // for one: the other is a unit of some stream lost elsewhere.
      {"a copy of a stream's second record in place of another's first, both its first two unreadable",
       {{Damage::Splice, unit(0), "", 520, 1, unit(4), 520},
        {Damage::Overwrite, unit(1) + 271, std::string(43, '\x07')},
        {Damage::Overwrite, unit(4) + 8 + 49, std::string(1, '\0')}},
       true},
      {"a stream's first record with a false time, its third in place of another's first and unreadable",
       {{Damage::Overwrite, unit(0) + 8 + 28, "\xff\xff"},
        {Damage::Splice, unit(2), "", 520, 1, unit(6), 520},
        {Damage::Overwrite, unit(6) + 183, std::string(29, '\x64')}},
       true},
      // A record skipped whose times lie in a break takes the break's room
      // as one of no known stream would.
      {"a copy of a stream's second record in place of its first, its last in place of its second, the third "
       "unreadable",
       {{Damage::Splice, unit(4), "", 520, 1, unit(10), 520},
        {Damage::Splice, unit(1), "", 520, 1, unit(4), 520},
        {Damage::Remove, unit(7) + 88, "", 6}},
       true},
      // A break's room is told by the stream's whole units: its last one
      // ends at the window's end, short.
      {"a stream's first record swapped in behind its second with a false rate, its third unreadable",
       {{Damage::Overwrite, unit(6) + 8 + 54, std::string(2, '\0')},
        {Damage::Overwrite, unit(0) + 8 + 32, "\x7f"},
        {Damage::Swap, unit(0), "", 520, 1, unit(4), 520}},
       true},
      // A record skipped with a count no record holds does not show its
      // stream reaching the window's end: the job waits for the rest.
      {"a stream's second record with a sample count no record holds, its tail garbled",
       {{Damage::Overwrite, unit(5) + 8 + 30, "\xff\xff"}, {Damage::Garble, unit(5) + 348, "", 172, 1}},
       true},
      // Bytes removed twice over the last three packets, one of each
      // stream, before the server's END: what is left begins a packet but
      // ends in the tail of a later one, with bytes of a third between
      // them; shorter than a packet, it held three.
      {"the streams' last packets cut by two removals, the head of the first and the tail of the last left",
       {{Damage::Remove, unit(10) + 428, "", 558}, {Damage::Remove, unit(9) + 92, "", 587}}},
      // A stream's second packet replaced by a copy of another's, its last
      // swapped in before its third and left only as a tail passed over:
      // the copy's place is the break, and the tail's, the stream's end
      // short of the others'.
      {"a stream's second packet replaced by a copy, its last swapped with its third and left only its tail",
       {{Damage::Swap, unit(8), "", 520, 1, unit(11), 520},
        {Damage::Splice, unit(5), "", 520, 1, unit(6), 520},
        {Damage::Remove, unit(10) + 399, "", 414}},
       true},
      // Exactly one packet's length removed from the last two: no packet
      // after them shows a number skipped, and the record left, not stored
      // as it came, may have held the head of either.
      {"one packet's length removed from the last but one record's header into the last",
       {{Damage::Remove, unit(10) + 45, "", 520}},
       true},
      {"one packet's length removed from the last but one record's frames into the last",
       {{Damage::Remove, unit(10) + 450, "", 520}}},
      // A stream's last packet taken out whole before another's last: only
      // the number skipped shows it, and the stream ends short by it.
      {"a stream's last packet taken out whole before another stream's last",
       {{Damage::Remove, unit(10), "", 520}},
       true},
      // A copy in place of a stream's first packet, the genuine one's number
      // damaged: a number behind the one before it on one connection
      // still makes it the same packet sent twice.
      {"a copy of a stream's last packet in place of its first, the last one's number damaged",
       {{Damage::Splice, unit(0), "", 520, 1, unit(9), 520}, {Damage::Overwrite, unit(9) + 7, "5"}}},
      // A copy of a stream's third packet in place of another's first, the
      // genuine one damaged in its frames, and the stream's last one
      // skipped for its quality code: the copy, stored, took a place that
      // may have been any stream's.
      {"a copy of a stream's third packet in place of another's first, the genuine one's frames damaged",
       {{Damage::Splice, unit(1), "", 520, 1, unit(6), 520},
        {Damage::Overwrite, unit(6) + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, unit(9) + 8 + 6, "\x01"}}},
      // The first of the last three packets, its link header written over,
      // loses its tail, the next packet whole and the head of the last:
      // what is passed over is longer than a packet, no whole number of
      // packets long, and held three.
      {"the last three packets passed over, a packet's length and more removed from among them",
       {{Damage::Overwrite, unit(9) + 1, std::string(45, '\xb0')}, {Damage::Remove, unit(9) + 490, "", 555}}},
      // A stream's last packet replaced by a copy of the next one, number
      // and all, and the link cut inside the packet after both: the copy
      // is told by the number it came under, on the link it came on, even
      // where it is judged only once the link is open again.
      {"a stream's last packet replaced by a copy of the next, the link cut in the packet after",
       {{Damage::Splice, unit(9), "", 520, 1, unit(10), 520}, {Damage::Cut, unit(11) + 7, "", 0, 1, 0, 0, 0, true}},
       true},
      // A copy of a stream's third packet, number and all, in place of its
      // first, edited in its header as the genuine one is: only the
      // genuine one, coming under a number the link carried before, is
      // skipped, and that number shows the place the copy took.
      {"a copy of a stream's third packet in place of its first, both edited, the genuine one and the last skipped",
       {{Damage::Splice, unit(0), "", 520, 1, unit(6), 520},
        {Damage::Overwrite, unit(6) + 12, "\x09\x09"},
        {Damage::Overwrite, unit(6) + 53, "\x9f\x9f\x9f\x9f"},
        {Damage::Overwrite, unit(6) + 174, "\x7c\x7c\x7c"},
        {Damage::Overwrite, unit(6) + 272, "\x69\x69\x69\x69"},
        {Damage::Overwrite, unit(9) + 8 + 45, "\x9f"}}},
      // One byte written over a record's last words and the next packet's
      // head: the differences it leaves happen to add up to the record's
      // last-sample constant, yet only its first samples are the server's.
      {"a stretch of one byte over a stream's third record's last words and the next packet's head",
       {{Damage::Overwrite, unit(8) + 514, std::string(59, '\xd8')}},
       true},
      // The link's numbers come out of order: a stream's last packet, sent
      // ahead of another's, loses its head with the tail of the one in
      // front, exactly one packet's length. The next number comes one on
      // all the same, and the packet left, damaged, may hold two packets'
      // bytes: the other's place lies after all that came.
      {"a stream's last packet sent ahead of another's, its head removed with the tail of the one in front",
       {{Damage::Swap, unit(5), "", 520, 1, unit(6), 520},
        {Damage::Swap, unit(10), "", 520, 1, unit(11), 520},
        {Damage::Remove, unit(9) + 388, "", 520}}},
      {"a stream's last packet sent ahead of another's, its head removed with the tail of the one in front, "
       "the window the served span",
       {{Damage::Swap, unit(1), "", 520, 1, unit(2), 520},
        {Damage::Swap, unit(10), "", 520, 1, unit(11), 520},
        {Damage::Remove, unit(9) + 140, "", 520}},
       true},
      // A number that never came, where the server numbers every packet:
      // the numbers out of order elsewhere on the link do not make it one
      // the server may have skipped.
      {"a stream's last packet taken out whole before another stream's last, two packets swapped before",
       {{Damage::Swap, unit(1), "", 520, 1, unit(2), 520}, {Damage::Remove, unit(10), "", 520}}},
      {"a stream's last packet taken out whole before another stream's last, two packets swapped before, the window "
       "the served span",
       {{Damage::Swap, unit(4), "", 520, 1, unit(6), 520}, {Damage::Remove, unit(10), "", 520}},
       true},
      // A copy of the last packet, number and all, in place of the one
      // before, the genuine one's number damaged: no packet after it shows
      // the number it stood at, yet its record came before on the link.
      {"a copy of the last packet in place of another stream's last, the last one's number damaged",
       {{Damage::Splice, unit(10), "", 520, 1, unit(11), 520}, {Damage::Overwrite, unit(11) + 3, "C"}},
       true},
      // A copy of a stream's last packet, number and all, in place of its
      // third: the numbers next to it show nothing of how the server
      // numbers, and one packet's length removed into the packet after
      // another stream's first leaves that one's number missing.
      {"a copy of a stream's last packet in place of its third, one packet's length removed after another's first",
       {{Damage::Splice, unit(8), "", 520, 1, unit(11), 520}, {Damage::Remove, unit(1) + 24, "", 520}},
       true},
  };
  for (const Case& c : cases) {
    RunSetup setup;
    setup.exactWindow = c.exactWindow;
    // A broken link is opened again at once: the delay is no part of
    // what is shown.
    setup.reconnectSeconds = 0.5;
    checkBothOutputs(served, c.name, c.damages, setup);
  }
}

// Exactly one packet's length removed from a few bytes into a packet: its
// link header and the first bytes of its record lie over the next
// packet's, whose number alone is missing. The cut falls in each field of
// the record's header and in the first frame's words (the control word,
// the first and last sample, the first differences), in every packet but
// the last.
TEST_F(GdtDamage, SeedLinkOnePacketsLengthRemovedFromNearAPacketsStart)
{
  const auto served = serveAll(3, 1200);
  ASSERT_EQ(served.size(), 12u);
  // Packet bytes: the record's sequence number and quality, its station,
  // location, channel and network, its time, count, rate, flags, time
  // correction, offsets, blockette 1000, and frame 0's words.
  const size_t starts[] = {9, 14, 16, 20, 22, 24, 27, 30, 38, 40, 45, 48, 52, 56, 62, 72, 76, 80, 84, 90};
  int run = 0;
  for (size_t k = 0; k + 1 < served.size(); ++k)
    for (size_t at : starts) {
      // Where the head kept is the same as the next record's and no packet
      // follows, what came is that record in a packet of its own: nothing
      // tells that one was lost.
      if (k + 2 == served.size() && served[k].record.compare(0, at - 8, served[k + 1].record, 0, at - 8) == 0)
        continue;
      RunSetup setup;
      setup.writeTo = run % 2 ? 2 : 1;
      setup.exactWindow = run / 2 % 2 == 0;
      setup.quietSeconds = 0.2;
      setup.reconnectSeconds = 0.2;
      ++run;
      const std::string bad = runDamaged(served, 3, {{Damage::Remove, k * 520 + at, "", 520}}, setup);
      EXPECT_TRUE(bad.empty()) << "packet " << k << " from byte " << at
                               << (setup.writeTo == 2 ? ", Mini-SEED" : ", CSS")
                               << (setup.exactWindow ? ", the served span" : ", an hour") << "\n"
                               << bad;
    }
}

// A record is taken only where its fixed header can be true: the record
// with a damaged field is skipped and counted, in either output, and the
// records around it are kept.
TEST_F(GdtDamage, SeedLinkRecordsWhoseHeaderCannotBeTrueAreDamage)
{
  const auto served = serveAll(3, 1500);
  ASSERT_GE(served.size(), 15u);
  // A field of record k's header: its offset in the served bytes.
  auto field = [](size_t k, size_t at) { return k * 520 + 8 + at; };
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      {"a sample count of 0, first record", {{Damage::Overwrite, field(0, 30), std::string(2, '\0')}}},
      {"a sample count of 0, last record", {{Damage::Overwrite, field(12, 30), std::string(2, '\0')}}},
      {"a sample count of 0 inside", {{Damage::Overwrite, field(6, 30), std::string(2, '\0')}}},
      {"a byte order of 255", {{Damage::Overwrite, field(4, 48 + 5), "\xff"}}},
      {"encoding 18 on a stream's last record", {{Damage::Overwrite, field(13, 48 + 4), "\x12"}}},
      {"a blockette count of 255", {{Damage::Overwrite, field(5, 39), "\xff"}}},
      {"a blockette count of 0", {{Damage::Overwrite, field(5, 39), std::string(1, '\0')}}},
      {"the first blockette past the record", {{Damage::Overwrite, field(7, 46), "\x7f"}}},
      {"the data offset past the record", {{Damage::Overwrite, field(8, 44), "\x7f"}}},
      // Stored byte for byte, a record numbered out of line between its
      // stream's records numbered one apart on each side is no record served.
      {"a stream's second record numbered out of line", {{Damage::Overwrite, field(3, 0), "2"}}},
      // Its last one has no record after it to tell: its time and samples
      // follow on from the record before, its number runs against it.
      {"a stream's last record numbered out of line", {{Damage::Overwrite, field(12, 0), "88888"}}},
  };
  for (const Case& c : cases)
    for (int writeTo : {1, 2})
      checkRun(served, 3, c.damages, writeTo, std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));

  // A count made smaller than the frames hold leaves the samples after it
  // out; bytes put into the unused words of a record's last frame are no
  // part of what was served. Both on a stream's last record, where no gap
  // shows what went missing.
  const auto shorter = serveAll(3, 1200);
  size_t last = 0, used = 0;  // a stream's last record whose last frame is not full
  for (size_t k = shorter.size() - 3; k < shorter.size() && last == 0; ++k) {
    size_t u = 511;
    while (u > 64 && shorter[k].record[u] == '\0')
      --u;
    if ((u / 4 + 1) % 16 != 0)
      last = k, used = u;
  }
  ASSERT_NE(last, 0u);
  const std::string& rec = shorter[last].record;
  const unsigned count = static_cast<unsigned char>(rec[30]) << 8 | static_cast<unsigned char>(rec[31]);
  const std::string fewer{static_cast<char>((count - 3) >> 8), static_cast<char>((count - 3) & 0xff)};
  const Case lasts[] = {
      {"a sample count 3 smaller, a stream's last record", {{Damage::Overwrite, field(last, 30), fewer}}},
      {"bytes put into an unused word of a stream's last record",
       {{Damage::Insert, field(last, (used / 4 + 1) * 4), std::string(93, '\x5a')}}},
  };
  for (const Case& c : lasts)
    for (int writeTo : {1, 2})
      checkRun(shorter, 3, c.damages, writeTo, std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
}

// A window past the server's data, bytes that were no packet on the way,
// and a server that then falls silent: the line names the silence and the
// streams that end short, not the damage the job passed over.
TEST_F(GdtDamage, SilenceAfterDamageIsNamedAsSilence)
{
  const auto served = serveAll(1, 1500);
  ASSERT_GE(served.size(), 4u);
  std::string data;
  unsigned seq = 1;
  for (const Served& r : served)
    data += slDataPacket(seq++, r.record);
  SeedLinkSession ses;
  // Two packets' worth of bytes that are no packet, between the first two.
  ses.data = {data.substr(0, 520) + std::string(1040, 'x') + data.substr(520)};
  ses.holdMs = 10000;
  SeedLinkServer server({ses});
  CNRTSINFO info;
  fillInventory(info, {{kStreams[0].net, kStreams[0].sta, kStreams[0].chan, kStreams[0].loc}});
  QTemporaryDir dir;
  SeedJob job(params(&info, server.port(), dir.path(), 2, 1));
  job.quietSeconds = 0.5;
  job.run();
  const QString last = job.last().text;
  EXPECT_EQ(job.last().type, 2);
  EXPECT_TRUE(last.contains(QStringLiteral("sent nothing more for"))) << last.toStdString();
  EXPECT_TRUE(last.contains(QStringLiteral("Ending short of the window: APE.BHZ.00 up to"))) << last.toStdString();
}

namespace {

// A job over the first 1500 samples of the three streams, served as data
// and then a link the server holds: its last line and how long it took.
struct HeldLinkRun {
  QString last;
  qint64 took = 0;
};

HeldLinkRun runOnHeldLink(const std::string& data, const QString& dir, int writeTo)
{
  SeedLinkSession ses;
  ses.data = {data};
  ses.holdMs = 30000;
  SeedLinkServer server({ses});
  CNRTSINFO info;
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}, {"XX", "STU", "BHZ", "  "}});
  GDT_params p = params(&info, server.port(), dir, writeTo);
  p.timebeg = kT0 + 60;
  p.timeend = kT0 + 60 + 1500 / 20.0;
  SeedJob job(p);
  QElapsedTimer clock;
  clock.start();
  job.run();
  return {job.last().text, clock.elapsed()};
}

}  // namespace

// A stream's last record damaged, other streams' records after it, and a
// server that sends no END: once the account shows every stream at the
// window's end the job ends, without waiting out the server's silence.
TEST_F(GdtDamage, StreamsKnownToReachTheEndEndTheJobAtOnce)
{
  const auto served = serveAll(3, 1500);
  size_t lastOf0 = 0;
  std::string data;
  unsigned seq = 1;
  for (size_t k = 0; k < served.size(); ++k) {
    data += slDataPacket(seq++, served[k].record);
    if (served[k].stream == 0)
      lastOf0 = k;
  }
  ASSERT_LT(lastOf0 + 1, served.size());
  QTemporaryDir dir;
  const HeldLinkRun run =
      runOnHeldLink(peers::applyDamages(data, {{Damage::Garble, lastOf0 * 520 + 8 + 64, "", 300, 5}}), dir.path(), 2);
  EXPECT_LT(run.took, 10000);
  EXPECT_TRUE(doneWith(run.last, "1")) << run.last.toStdString();
}

// A datalogger that numbers every record alike: each record carries its
// stream's number before, yet nothing was lost, and the job ends as soon
// as the streams reach the window's end, everything stored, while the
// server holds the link.
TEST_F(GdtDamage, RecordsNumberedAlikeAreStoredAndEndTheJobAtOnce)
{
  const auto served = serveAll(3, 1500);
  std::string data;
  unsigned seq = 1;
  for (const Served& r : served)
    data += slDataPacket(seq++, "000000" + r.record.substr(6));
  QTemporaryDir dir;
  const HeldLinkRun run = runOnHeldLink(data, dir.path(), 1);
  EXPECT_LT(run.took, 10000);
  EXPECT_TRUE(doneWith(run.last, "no")) << run.last.toStdString();
  const Stored st = readCss(dir.path() + '/', 3);
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(st.samples[static_cast<size_t>(s)].size(), 1500u) << "stream " << s;
}

// Bytes lost from the last packets, so that the last packet handed out
// ends in the server's END: nothing comes after it, yet the server did
// end, and the job ends with its line, not with the silence.
TEST_F(GdtDamage, SeedLinkEndTakenIntoTheLastPacketEndsTheJob)
{
  const auto served = serveAll(3, 1200);
  const size_t n = served.size();
  ASSERT_GE(n, 4u);
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      {"three bytes lost from the last record's header", {{Damage::Remove, (n - 1) * 520 + 8 + 15, "", 3}}},
      {"three bytes lost from the last record's data", {{Damage::Remove, (n - 1) * 520 + 100, "", 3}}},
      {"a packet's length and three bytes lost across the last two",
       {{Damage::Remove, (n - 2) * 520 + 60, "", 523}}},
  };
  for (const Case& c : cases)
    for (int writeTo : {1, 2})
      checkRun(served, 3, c.damages, writeTo, std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
}

// Random damage of every kind the proxy draws, 1 to 3 per run, anywhere
// in the served packets, into CSS or Mini-SEED, in a window an hour wide
// or exactly the served data's, with or without the server's END. Each
// failing seed is named with its damage; scripts/soak runs it over fresh
// seeds.
TEST(RandomDamage, SeedLink)
{
  ASSERT_FALSE(seeds::malformed()) << "KORBLIN_SEEDS is not FIRST:COUNT";
  constexpr double kQuietSeconds = 0.2, kReconnectSeconds = 0.2;
  setupKrsets();
  const auto served = serveAll(3, 1200);
  std::vector<peers::Unit> units;
  for (size_t k = 0; k < served.size(); ++k)
    units.push_back({k * 520, 520, served[k].stream});
  peers::DamagePlan plan;
  plan.units = units;
  // Within a packet (its record begins at byte 8): the sequence number,
  // the station code, the start time, the sample count, the rate factor
  // and multiplier, the flags, the blockette count and the time
  // correction, the data and first-blockette offsets, blockette 1000's
  // type and next offset, its encoding, byte order and record length, and
  // the bytes between it and the data.
  plan.fields = {{2, 7, 1, 1},   {16, 16, 1, 5}, {28, 35, 1, 3}, {38, 39, 1, 2}, {40, 43, 1, 4},
                 {44, 51, 1, 4}, {60, 63, 1, 2}, {64, 66, 1, 3}, {36, 36, 1, 1}, {52, 55, 1, 2},
                 {56, 59, 1, 2}};
  int failed = 0;
  // Seeds of soaks that failed once, mended since.
  const std::initializer_list<uint32_t> mended = {
      200074,     200119,     200166,     200266,     200941,     201401,     201982,     202038,
      202253,     202290,     202384,     202631,     203116,     203180,     203431,     203544,
      203574,     203758,     204107,     204433,     204513,     204868,     204959,     204990,
      700237,     700927,     701078,     701288,     701378,     701732,     701846,     701849,
      701922,     701935,     702030,     702303,     702572,     702668,     702922,     1125711396,
      1125711494, 1125711542, 1125711737, 1125711785, 1125711832, 1125712128, 1125712215, 1125712283,
      1125712508, 1125712563, 1125712641, 1125712690, 1125712708, 1125712817, 1155195028, 1155195516,
      1155195820, 1155195838, 1165929041, 1165929186, 1165929335, 1165929898,
      1175728478, 1175729115, 1305779515, 1305780709, 1305780738,
      1499993178, 1499994416, 1499994535, 1499995226, 1499995600, 1499996390, 1499996606, 1499996944,
      1499992419, 1499995175, 1499996964,
      1499992565, 1499993685, 1499994049, 1499996974,
      1499994564, 1499996213,
      1552083379, 1552084648,
      1581601450,
      1599916622,
      1499992924, 1499996088, 1499996740,
      1499992310, 1499992623,
      1499996301,
      1685421350,
      1685419290, 1655160601,
      1685418151, 1685421097, 1655159699, 1655161474,
      1685417320, 1685418535, 1685418663, 1685419857,
      1685419760,
      1685417541,
      1909692289, 1909696813, 1909691679, 1599916547, 1655161391,
      1909692439,
      1909689880, 1909690324,
      1909693394,
      1909696671, 1754449032,
      1909691902,
      1909690639,
      1909882245,
      1909695785,
      1909695408,
      1909698468,
      1941330681,
      1941326643,
      1985711784,
      1941328633,
      1941329652,
      2001233818,
      2090398210, 2120689709,
      2038010258,
      2230582733,
      2230583058, 2022412206,
      2092219639,
      2246047503,
      2022413985, 2038006546,
      2022411081,
      2090400540,
      2372639244,
      2259454886, 2259457740,
      2405746382, 1907357853, 2090400041, 2244444834,
      2462592254,
      2244440943,
      2344296511,
      2259453437,
      2344299943,
      2221471673,
      2494684192, 2557953026,
      2462595514,
      2718199904,
      2746204699,
      2833035565,
      2876547730,
      2632679590,
      2561023155,
      2822718779,
      2828655174,
      2888963087,
      2909988896,
      2898706671,
      2838678401,
      2833035875, 2838675697,
      2898707966,
      3067949286,
      3087373871, 2944902569};
  for (const uint32_t seed : seeds::chosen(502, mended)) {
    const std::vector<Damage> damages = peers::drawDamages(seed, plan);
    RunSetup setup;
    setup.quietSeconds = kQuietSeconds;
    setup.reconnectSeconds = kReconnectSeconds;
    setup.loneAsReceived = true;
    std::mt19937 rng(seed ^ 0x5eedu);
    setup.writeTo = rng() % 2 ? 1 : 2;
    setup.exactWindow = rng() % 2 == 0;
    // Without END only where every stream's last packet came whole: the
    // stream's own records must end the job then.
    const std::vector<bool> touched = peers::touchedUnits(units, damages);
    bool lastsWhole = true;
    for (int s = 0; s < 3; ++s) {
      size_t lastOf = 0;
      for (size_t k = 0; k < served.size(); ++k)
        if (served[k].stream == s)
          lastOf = k;
      lastsWhole = lastsWhole && !touched[lastOf];
    }
    setup.sendEnd = !(setup.exactWindow && lastsWhole && rng() % 4 == 0);
    const std::string what = std::string(setup.writeTo == 2 ? "Mini-SEED" : "CSS") +
                             (setup.exactWindow ? ", the served span" : ", an hour") +
                             (setup.sendEnd ? "" : ", no END") + peers::describeDamages(damages);
    QElapsedTimer clock;
    clock.start();
    const std::string bad = runDamaged(served, 3, damages, setup);
    if (getenv("DAMAGE_TIMES"))
      fprintf(stderr, "seed %u: %lld ms: %s\n", seed, static_cast<long long>(clock.elapsed()), what.c_str());
    if (!bad.empty()) {
      ++failed;
      ADD_FAILURE() << "seed " << seed << ": " << what << "\n" << bad;
    }
  }
  EXPECT_EQ(failed, 0);
}

// Random damage, 0 to 3 per run, at random places of the first packets:
// the last two are left whole, so that the server's END still ends the
// run at once.
TEST_F(GdtDamage, SeedLinkRandomDamageNeverStoresWhatWasNotServed)
{
  const auto served = serveAll(3, 1200);
  const size_t span = (served.size() - 2) * 520;
  // Within a packet: a station code, a sequence number, a header field
  // (time, count, rate, time correction, offsets).
  const std::vector<peers::HeaderField> fields{{16, 16, 1, 5}, {2, 7, 1, 1}, {28, 55, 1, 4}};
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    const std::vector<Damage> damages = peers::randomDamages(seed, span, 520, served.size() - 2, fields);
    const int writeTo = seed % 2 ? 1 : 2;
    checkRun(served, 3, damages, writeTo,
             "seed " + std::to_string(seed) + (writeTo == 2 ? ", Mini-SEED" : ", CSS") +
                 peers::describeDamages(damages));
    if (HasFailure())
      return;
  }
}

// A stream's first record carries a rate its header cannot hold (the
// factor and multiplier damaged to 1 Hz on a BH channel), and nothing of
// its stream follows on from it or from a record beside it: the components
// of the same instrument stored at their band's rate, and the record is
// damage, named and counted, never stored at the times it gives; an intact
// record of the stream that disagrees with it is kept.
TEST_F(GdtDamage, FirstRecordAtARateItsBandAndComponentsBelieIsDamage)
{
  const auto served = serveAll(3, 1200);
  ASSERT_EQ(served.size(), 12u);
  ASSERT_EQ(served[1].stream, 1);
  auto unit = [](size_t k) { return k * 520; };
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      {"the stream's only record, the link cut for good",
       {{Damage::Overwrite, unit(1) + 8 + 33, "\xff\xff"}, {Damage::Cut, unit(3) + 381, "", 0, 1, 0, 0, 0, false}}},
      // Its second record lost, its third intact, its last replaced by
      // another stream's: the third is held beside it, and only the two
      // of them tell.
      {"an intact record of the stream beside it",
       {{Damage::Overwrite, unit(1) + 8 + 32, "\xff\xff\xff\xff"},
        {Damage::Remove, unit(4) + 227, "", 562},
        {Damage::Splice, unit(10), "", 520, 1, unit(11), 520}}},
      // The third stream's first and third records lost, its last at a
      // sample every few seconds: its frames lead on from the lost third
      // one, not from the intact second one, which is held as the first,
      // yet at that rate its start lies near enough to seem right after it.
      {"a stream's last record, its intact second one held as its first",
       {{Damage::Overwrite, unit(2) + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, unit(8) + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, unit(11) + 8 + 34, "\xff"}}},
  };
  for (const Case& c : cases)
    for (bool exactWindow : {true, false})
      for (int writeTo : {1, 2}) {
        RunSetup setup;
        setup.writeTo = writeTo;
        setup.exactWindow = exactWindow;
        // Short waits: the broken link is tried again until its budget is spent.
        setup.quietSeconds = 0.2;
        setup.reconnectSeconds = 0.2;
        const std::string bad = runDamaged(served, 3, c.damages, setup);
        EXPECT_TRUE(bad.empty()) << c.name << (exactWindow ? ", the served span" : ", an hour")
                                 << (writeTo == 2 ? ", Mini-SEED" : ", CSS") << "\n"
                                 << bad;
      }
}

// A skipped record damaged in its frames and in its rate, so that at the
// rate its header gives its samples would reach far past the window: it
// shows nothing of where its stream ends, and the job must not end before
// the stream's later intact records came. The window is the served data's
// span.
TEST_F(GdtDamage, SkippedRecordAtADamagedRateShowsNoStreamsEnd)
{
  const auto served = serveAll(3, 1200);
  ASSERT_EQ(served.size(), 12u);
  ASSERT_EQ(served[2].stream, 2);
  ASSERT_EQ(served[5].stream, 2);
  auto unit = [](size_t k) { return k * 520; };
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      // The rate multiplier -4370: a sample every few minutes; a frame of
      // impossible Steim-2 codes.
      {"the stream's first record",
       {{Damage::Overwrite, unit(2) + 8 + 34, "\xee\xee"},
        {Damage::Overwrite, unit(2) + 8 + 192, std::string(64, '\xff')}}},
      // Its first record lost, the rate multiplier of its second damaged
      // to a tiny rate, its frames written over.
      {"the stream's second record, its first lost",
       {{Damage::Garble, unit(2) + 8 + 64, "", 300, 1},
        {Damage::Overwrite, unit(5) + 8 + 34, std::string(4, '\xbf')},
        {Damage::Overwrite, unit(5) + 8 + 133, std::string(4, '\x82')},
        {Damage::Overwrite, unit(5) + 8 + 357, std::string(4, '\x33')},
        {Damage::Overwrite, unit(5) + 8 + 452, std::string(4, '\xc7')}}},
  };
  RunSetup setup;
  setup.exactWindow = true;
  for (const Case& c : cases)
    checkBothOutputs(served, c.name, c.damages, setup);
}

// Damage about a stream's last records, the window exactly the served
// data's, where the stream's other records alone can tell which of two
// that disagree is its own. Three streams of four records each,
// interleaved (packet k is stream k % 3's record k / 3).
TEST_F(GdtDamage, SeedLinkLastRecordsAreJudgedByTheirStream)
{
  const auto served = serveAll(3, 1200);
  ASSERT_EQ(served.size(), 12u);
  auto unit = [](size_t k) { return k * 520; };
  struct Case {
    const char* name;
    std::vector<Damage> damages;
  } cases[] = {
      // The third record's start fraction moved a few thousandths of a
      // second off its grid, past a unit lost elsewhere: the intact fourth one lies
      // over it, on the stream's exact grid, and is the one kept.
      {"a start moved off the exact grid, the next record over it",
       {{Damage::Overwrite, unit(6) + 8 + 28, "\x04"}, {Damage::Remove, unit(4) + 181, "", 64}}},
      // The second stream's second record damaged in its frames, its third
      // one's start fraction moved most of a second back, off the exact
      // grid, apart from the intact fourth one, numbered right before it.
      {"a start moved back off the exact grid, past a record lost",
       {{Damage::Overwrite, unit(4) + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, unit(7) + 8 + 28, std::string(1, '\0')}}},
      // The third stream's third record replaced by a copy of the first
      // stream's last, its last one's start second moved back into the
      // hole and the unused byte after it written over: nothing after it
      // confirms where it lies.
      {"a stream's last record moved into a hole, its start garbled",
       {{Damage::Splice, unit(8), "", 520, 1, unit(9), 520}, {Damage::Overwrite, unit(11) + 8 + 26, "\x29\x29"}}},
      // The third stream's second record damaged in its frames, its third
      // one's data offset zeroed (a header no reader takes, whose start and
      // count still say where the last one begins), and its last one's
      // start fraction zeroed: it moved back over the third one's span.
      {"a stream's last record moved back over a skipped one's header span",
       {{Damage::Overwrite, unit(5) + 8 + 192, std::string(64, '\xff')},
        {Damage::Overwrite, unit(8) + 8 + 45, std::string(2, '\0')},
        {Damage::Overwrite, unit(11) + 8 + 27, std::string(3, '\0')}}},
      // Its third one's data offset zeroed and its count made the largest
      // there is: that header says nothing of where the intact last one
      // begins.
      {"a skipped record's header with a count no record holds, the next one intact",
       {{Damage::Overwrite, unit(8) + 8 + 30, "\xff\xff"},
        {Damage::Overwrite, unit(8) + 8 + 45, std::string(2, '\0')}}},
      // The third stream's third record at a rate damaged to many times
      // its stream's (a header no reader takes, whose start and count
      // still say where the last one begins at the stream's rate), and
      // its last one's start fraction zeroed: it moved back over the
      // third one's span.
      {"a stream's last record moved back over a skipped one at another rate",
       {{Damage::Overwrite, unit(8) + 8 + 35, std::string(2, '\xff')},
        {Damage::Overwrite, unit(11) + 8 + 27, std::string(3, '\0')}}},
      // The third stream's first record at half its rate, which puts its
      // end right before its third one, its second one's start fraction
      // out of range: the third one follows on from the first in time, at
      // another rate, its frames from another sample than its last.
      {"a stream's first record at half its rate, reaching its third one",
       {{Damage::Overwrite, unit(2) + 8 + 33, "\x0a"}, {Damage::Overwrite, unit(5) + 8 + 28, "\xff"}}},
  };
  RunSetup setup;
  setup.exactWindow = true;
  for (const Case& c : cases)
    checkBothOutputs(served, c.name, c.damages, setup);
}
