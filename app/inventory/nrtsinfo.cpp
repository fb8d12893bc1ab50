// The inventory's lists: construction, look-ups, ordered insertion, clearing
// and copying.
#include "nrtsinfo.h"

#include "support/strsearch.h"

#include <cstdlib>

// Only the empty string and exactly two blanks count as no location; a single blank is compared
// like any other code.
static bool blankLocation(const QString& loc)
{
  return loc.isEmpty() || loc == QLatin1String("  ");
}

CNRTSCHANINFO::CNRTSCHANINFO()
    : sps(-1.0), lcode(QStringLiteral("??")), selected(false), tbeg(-1.0), tend(-1.0)
{
}

CNRTSCHANINFO::CNRTSCHANINFO(const QString& chan_, const QString& lcode_, double sps_, bool selected_)
    : sps(sps_), chan(chan_), lcode(lcode_), selected(selected_), tbeg(-1.0), tend(-1.0)
{
}

CNRTSCHANINFO::~CNRTSCHANINFO() = default;

CNRTSSTAINFO::CNRTSSTAINFO() : selected(false) {}

CNRTSSTAINFO::CNRTSSTAINFO(const QString& name_, const QString& net_, bool selected_)
    : name(name_), net(net_), selected(selected_)
{
}

CNRTSSTAINFO::~CNRTSSTAINFO()
{
  // The station owns its channels, so any pointer got from LookupChannel or AddChan dangles from
  // here on.
  Clear();
}

void CNRTSSTAINFO::Clear()
{
  for (int i = chans.size() - 1; i >= 0; --i)
    delete chans[i];
  chans.clear();
}

CNRTSCHANINFO* CNRTSSTAINFO::LookupChannel(const QString& chan, const QString& loc)
{
  // With loc "" a channel stored with two blanks is found as well; with loc "00" only a channel
  // stored as "00" is.
  const bool blank = blankLocation(loc);
  for (CNRTSCHANINFO* c : chans) {
    if (c->chan.compare(chan, Qt::CaseInsensitive) != 0)
      continue;
    if (blank ? blankLocation(c->lcode) : c->lcode == loc)
      return c;
  }
  return nullptr;
}

CNRTSCHANINFO* CNRTSSTAINFO::AddChan(const QString& chan, const QString& lcode, double sps, bool sel)
{
  CNRTSCHANINFO* c = new CNRTSCHANINFO(chan, lcode, sps, sel);
  // Equal codes are passed over, so a new channel lands behind those of the same name: BHZ added
  // to BHE, BHZ, LHZ goes in at index 2. LookupChannel then meets the older one first.
  int i = 0;
  // QString's operator< compares UTF-16 code units: no locale, upper case first.
  while (i < chans.size() && !(chan < chans[i]->chan))
    ++i;
  chans.insert(i, c);
  return c;
}

CNRTSINFO::CNRTSINFO() : xmlbuf(nullptr), xmllen(0), slmsr(nullptr), xmlsize(0) {}

// The buffer pointer has to be null before CopyFrom runs, because CopyFrom frees whatever it
// points to.
CNRTSINFO::CNRTSINFO(const CNRTSINFO& other) : xmlbuf(nullptr), xmllen(0), slmsr(nullptr), xmlsize(0)
{
  CopyFrom(other);
}

CNRTSINFO& CNRTSINFO::operator=(const CNRTSINFO& other)
{
  // CopyFrom empties the target before it reads the source, so assigning an object to itself would
  // lose the list.
  if (this != &other)
    CopyFrom(other);
  return *this;
}

CNRTSINFO::~CNRTSINFO()
{
  Clear();
  freexmlbuf();
}

void CNRTSINFO::Clear()
{
  for (int i = stations.size() - 1; i >= 0; --i)
    delete stations[i];
  stations.clear();
}

void CNRTSINFO::freexmlbuf()
{
  // The buffer comes from malloc, hence free and not delete. The lengths are zeroed even without a
  // buffer, so all three fields agree afterwards.
  if (xmlbuf) {
    free(xmlbuf);
    xmlbuf = nullptr;
  }
  xmllen = 0;
  xmlsize = 0;
}

CNRTSSTAINFO* CNRTSINFO::LookupStation(const QString& sta, const QString& net)
{
  for (CNRTSSTAINFO* s : stations)
    if (s->name.compare(sta, Qt::CaseInsensitive) == 0 && twoCharsCompare(net, s->net))
      return s;
  return nullptr;
}

CNRTSSTAINFO* CNRTSINFO::AddStaChan(const QString& sta, const QString& net, const QString& chan,
                                    const QString& lcode, double sps, bool staSelected, bool chanSelected,
                                    CNRTSCHANINFO** outChan)
{
  CNRTSSTAINFO* station = nullptr;
  // Codes must agree exactly here, unlike in LookupStation, so "anmo" and "ANMO" become two
  // stations.
  for (CNRTSSTAINFO* s : stations)
    if (s->name == sta && s->net == net) {
      station = s;
      break;
    }
  if (!station) {
    station = new CNRTSSTAINFO(sta, net, staSelected);
    // The first channel goes in before the station joins the list, so a station made here is never
    // empty.
    CNRTSCHANINFO* c = station->AddChan(chan, lcode, sps, chanSelected);
    stations.append(station);
    if (outChan)
      *outChan = c;
    return station;
  }
  CNRTSCHANINFO* channel = nullptr;
  for (CNRTSCHANINFO* c : station->chans)
    if (c->chan == chan && c->lcode == lcode) {
      channel = c;
      break;
    }
  // For a channel already held, sps and chanSelected are ignored, just as staSelected is for a
  // known station.
  if (!channel)
    channel = station->AddChan(chan, lcode, sps, chanSelected);
  if (outChan)
    *outChan = channel;
  return station;
}

void CNRTSSTOP::request()
{
  __atomic_store_n(&isi, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&link, 1, __ATOMIC_SEQ_CST);
  // Stored last, and the one flag requested() reads: once that returns true, the other two are
  // already set.
  xfer.store(1);
}

void CNRTSSTOP::reset()
{
  __atomic_store_n(&isi, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&link, 0, __ATOMIC_SEQ_CST);
  xfer.store(0);
}

bool CNRTSSTOP::requested() const
{
  return xfer.load() != 0;
}

void CNRTSINFO::CopyWithSpans(const CNRTSINFO& other)
{
  // Copied channels start with spans of -1.0, so the loop below fills them in from the source.
  // other must be a different object, since CopyFrom clears this one first.
  CopyFrom(other);
  for (const CNRTSSTAINFO* s : other.stations)
    for (const CNRTSCHANINFO* c : s->chans) {
      CNRTSSTAINFO* mine = LookupStation(s->name, s->net);
      CNRTSCHANINFO* chan = mine ? mine->LookupChannel(c->chan, c->lcode) : nullptr;
      if (chan) {
        chan->tbeg = c->tbeg;
        chan->tend = c->tend;
      }
    }
}

void CNRTSINFO::CopyFrom(const CNRTSINFO& other)
{
  Clear();
  freexmlbuf();
  // A station is created only along with a channel, which is why one without channels is dropped.
  // stop, failure and slmsr stay as they are.
  for (const CNRTSSTAINFO* s : other.stations)
    for (const CNRTSCHANINFO* c : s->chans)
      AddStaChan(s->name, s->net, c->chan, c->lcode, c->sps, s->selected, c->selected, nullptr);
}
