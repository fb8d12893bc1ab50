// The schema names and their matching against what the database reports.
#include "kvrdb/kvrtables.h"

#include "qtdb/qtdb.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstring>

namespace {

// One column name of the schema. The name serves twice: SetDefaults writes it into the field at
// offset, and FillTable then looks for it among the columns the database reports. It has to be in
// upper case, because match raises only the reported name to upper case; a default spelled "Sta"
// would never be found. The field behind offset is written as 16 bytes, so a default may have 15
// characters at most.
struct column {
  const char* name;
  // Counted from the start of the whole schema, not of the table's struct, which is why each entry
  // below adds two offsetof values: the table's place in tkvr_schema and the column's place in the
  // table. One base pointer then reaches every name field.
  size_t offset; // in tkvr_schema
  bool matched;  // false: keeps its default whatever the database says
};

// One table of the schema with its columns. offset is that of the table's struct but is used as
// the address of the table's name field, so name has to stay the first member of every tkvr_
// struct. Were another member put before it, SetDefaults and Init would write the table name over
// that member.
struct table {
  const char* name;
  size_t offset;
  // Bytes in the table's name field including the closing zero, taken from the struct itself.
  // Column fields have no such entry; their 16 bytes are a literal in SetDefaults and FillTable,
  // which must change together with the structs.
  size_t size;
  const column* columns;
  int count;
};

// The order of entries inside a column array does not matter, since the names in it differ and
// each is found by comparison. A new column needs a 16-byte field in the table's struct and an
// entry here; without the entry the field gets neither its default nor the database's spelling.
const column kFilelist[] = {
    {"NINDEX", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, NINDEX), true},
    {"STA", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, STA), true},
    {"TBEGIN", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, TBEGIN), true},
    {"TQTY", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, TQTY), true},
    {"SPS", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, SPS), true},
    {"GAIN", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, GAIN), true},
    {"CPATH", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, CPATH), true},
    {"COMMENT", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, COMMENT), true},
    {"DATATYPE", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, DATATYPE), true},
    {"CH", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, CH), true},
    {"CREATER", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, CREATER), true},
    {"LDDATE", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, LDDATE), true},
    {"FOFF", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, FOFF), true},
    {"CALIB", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, CALIB), true},
    {"CALPER", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, CALPER), true},
    {"LCODE", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, LCODE), true},
    {"TEND", offsetof(tkvr_schema, FILELIST) + offsetof(tkvr_FILELIST, TEND), true},
};
// The channel column is CHAN here but CH in FILELIST, so a statement over both tables has to take
// each name from its own struct.
const column kSitechan[] = {
    {"NINDEX", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, NINDEX), true},
    {"STA", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, STA), true},
    {"CHAN", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, CHAN), true},
    {"NGROUP", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, NGROUP), true},
    {"CHANINDEX", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, CHANINDEX), true},
    {"EDEPTH", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, EDEPTH), true},
    {"LAT", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, LAT), true},
    {"LON", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, LON), true},
    {"SPS", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, SPS), true},
    {"HANG", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, HANG), true},
    {"VANG", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, VANG), true},
    {"DESCR", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, DESCR), true},
    {"CALIBFILE", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, CALIBFILE), true},
    {"LDDATE", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, LDDATE), true},
    {"LCODE", offsetof(tkvr_schema, SITECHAN) + offsetof(tkvr_SITECHAN, LCODE), true},
};
// NGROUPS here and NGROUP in SITECHAN are different columns. Matching compares whole names, so
// neither can stand in for the other.
const column kSite[] = {
    {"NINDEX", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, NINDEX), true},
    {"STA", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, STA), true},
    {"NGROUPS", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, NGROUPS), true},
    {"ELEV", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, ELEV), true},
    {"LAT", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, LAT), true},
    {"LON", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, LON), true},
    {"DESCR", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, DESCR), true},
    {"LDDATE", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, LDDATE), true},
    {"DNORTH", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, DNORTH), true},
    {"DEAST", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, DEAST), true},
    {"REFSTA", offsetof(tkvr_schema, SITE) + offsetof(tkvr_SITE, REFSTA), true},
};
const column kOrigin[] = {
    {"EVENTID", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, EVENTID), true},
    {"LAT", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, LAT), true},
    {"LON", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, LON), true},
    {"EDEPTH", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, EDEPTH), true},
    {"ORIGINTIME", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, ORIGINTIME), true},
    {"RMS", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, RMS), true},
    {"DH", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, DH), true},
    {"DZ", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, DZ), true},
    {"COMMENT", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, COMMENT), true},
    {"LDDATE", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, LDDATE), true},
    {"ORID", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, ORID), true},
    {"MB", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, MB), true},
    {"MBUNC", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, MBUNC), true},
    {"MS", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, MS), true},
    {"MSUNC", offsetof(tkvr_schema, ORIGIN) + offsetof(tkvr_ORIGIN, MSUNC), true},
};
// NINDEX is not matched in this table: it stays in upper case even when the database reports it as
// "nindex", unlike the columns next to it.
const column kNetworks[] = {
    {"NINDEX", offsetof(tkvr_schema, NETWORKS) + offsetof(tkvr_NETWORKS, NINDEX), false},
    {"NETNAME", offsetof(tkvr_schema, NETWORKS) + offsetof(tkvr_NETWORKS, NETNAME), true},
    {"NETTYPE", offsetof(tkvr_schema, NETWORKS) + offsetof(tkvr_NETWORKS, NETTYPE), true},
    {"NETLIST", offsetof(tkvr_schema, NETWORKS) + offsetof(tkvr_NETWORKS, NETLIST), true},
    {"LDDATE", offsetof(tkvr_schema, NETWORKS) + offsetof(tkvr_NETWORKS, LDDATE), true},
};
const column kLastid[] = {
    {"KEYNAME", offsetof(tkvr_schema, LASTID) + offsetof(tkvr_LASTID, KEYNAME), true},
    {"KEYVALUE", offsetof(tkvr_schema, LASTID) + offsetof(tkvr_LASTID, KEYVALUE), true},
    {"LDDATE", offsetof(tkvr_schema, LASTID) + offsetof(tkvr_LASTID, LDDATE), true},
};
// The table and its first column share the name ID_SENS but have separate fields, the table's in
// name and the column's in ID_SENS. They cannot be mixed up, because Init matches table names only
// and FillTable the columns of one table only.
const column kId_sens[] = {
    {"ID_SENS", offsetof(tkvr_schema, ID_SENS) + offsetof(tkvr_ID_SENS, ID_SENS), true},
    {"SENS_UNITS", offsetof(tkvr_schema, ID_SENS) + offsetof(tkvr_ID_SENS, SENS_UNITS), true},
    {"CALIB_UNITS", offsetof(tkvr_schema, ID_SENS) + offsetof(tkvr_ID_SENS, CALIB_UNITS), true},
};
const column kId_freq[] = {
    {"ID_FREQ", offsetof(tkvr_schema, ID_FREQ) + offsetof(tkvr_ID_FREQ, ID_FREQ), true},
    {"FREQ_UNITS", offsetof(tkvr_schema, ID_FREQ) + offsetof(tkvr_ID_FREQ, FREQ_UNITS), true},
};
const column kGeographic_region[] = {
    {"COD2", offsetof(tkvr_schema, GEOGRAPHIC_REGION) + offsetof(tkvr_GEOGRAPHIC_REGION, COD2), true},
    {"REGION", offsetof(tkvr_schema, GEOGRAPHIC_REGION) + offsetof(tkvr_GEOGRAPHIC_REGION, REGION), true},
    {"NAME", offsetof(tkvr_schema, GEOGRAPHIC_REGION) + offsetof(tkvr_GEOGRAPHIC_REGION, NAME), true},
    {"COMMENT", offsetof(tkvr_schema, GEOGRAPHIC_REGION) + offsetof(tkvr_GEOGRAPHIC_REGION, COMMENT), true},
};
// AMP and PER keep their default spelling here, while PER of ARRIVAL is matched. The flag belongs
// to one column of one table, not to a name.
const column kEventlist[] = {
    {"NINDEX", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, NINDEX), true},
    {"STA", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, STA), true},
    {"TBEGIN", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, TBEGIN), true},
    {"EVENT_TYPE", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, EVENT_TYPE), true},
    {"AMP", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, AMP), false},
    {"PER", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, PER), false},
    {"LDDATE", offsetof(tkvr_schema, EVENTLIST) + offsetof(tkvr_EVENTLIST, LDDATE), true},
};
// The one-letter N is no danger to NSTA, NMB or the others that begin with it, as a reported name
// has to equal the entry in full.
const column kEarthquake[] = {
    {"N", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, N), true},
    {"NINYEAR", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, NINYEAR), true},
    {"REGION", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, REGION), true},
    {"DATE_IDC", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, DATE_IDC), true},
    {"DS", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, DS), true},
    {"LAT", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, LAT), true},
    {"LON", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, LON), true},
    {"DEPTH", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, DEPTH), true},
    {"MS", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, MS), true},
    {"MPV", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, MPV), true},
    {"I0", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, I0), true},
    {"COM", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, COM), true},
    {"FEEL", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, FEEL), true},
    {"RTIME", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, RTIME), true},
    {"NSTA", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, NSTA), true},
    {"NMB", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, NMB), true},
    {"NMS", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, NMS), true},
    {"NCSEM", offsetof(tkvr_schema, EARTHQUAKE) + offsetof(tkvr_EARTHQUAKE, NCSEM), true},
};
const column kContreg[] = {
    {"LAT1", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, LAT1), true},
    {"LON1", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, LON1), true},
    {"LAT2", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, LAT2), true},
    {"LON2", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, LON2), true},
    {"NAME", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, NAME), true},
    {"EPN", offsetof(tkvr_schema, CONTREG) + offsetof(tkvr_CONTREG, EPN), true},
};
// ID_SENS and ID_FREQ are also columns of the tables of those names. Each table has its own copy,
// filled from its own column list, so the spelling found in one does not carry over to the other.
const column kCalibration[] = {
    {"NETWORK", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, NETWORK), true},
    {"LOCATION", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, LOCATION), true},
    {"STA", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, STA), true},
    {"CHAN", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, CHAN), true},
    {"STARTDATE", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, STARTDATE), true},
    {"ENDDATE", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, ENDDATE), true},
    {"SENS", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, SENS), true},
    {"ID_SENS", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, ID_SENS), true},
    {"FREQ", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, FREQ), true},
    {"ID_FREQ", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, ID_FREQ), true},
    {"SAC", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, SAC), true},
    {"FAP", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, FAP), true},
    {"LDDATE", offsetof(tkvr_schema, CALIBRATION) + offsetof(tkvr_CALIBRATION, LDDATE), true},
};
// The longest array, with 35 entries, 34 of them matched. FillTable collects the matched ones in
// arrays of 40 without a check, so those have to grow before a table gets more than 40 matched
// columns.
const column kArrival[] = {
    {"NINDEX", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, NINDEX), true},
    {"FLAG", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, FLAG), true},
    {"EVENTID", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, EVENTID), true},
    {"NUMB", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, NUMB), true},
    {"STA", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, STA), true},
    {"CHAN", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, CHAN), true},
    {"IPHASE", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, IPHASE), true},
    {"ITIME", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, ITIME), true},
    {"DELTIM", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, DELTIM), true},
    {"AZIMUTH", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, AZIMUTH), true},
    {"SLOW", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, SLOW), true},
    {"EMA", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, EMA), true},
    {"RECT", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, RECT), true},
    {"FM", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, FM), false},
    {"IM_EM", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, IM_EM), true},
    {"PER", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, PER), true},
    {"RESIDUALS", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, RESIDUALS), true},
    {"AMPL", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, AMPL), true},
    {"LDDATE", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, LDDATE), true},
    {"WGT", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, WGT), true},
    {"ARID", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, ARID), true},
    {"MS", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MS), true},
    {"MB", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MB), true},
    {"AMPTIME", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, AMPTIME), true},
    {"DIST", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, DIST), true},
    {"CODA", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, CODA), true},
    {"REGCLASS", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, REGCLASS), true},
    {"MCODA", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MCODA), true},
    {"MPSP", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MPSP), true},
    {"MPLP", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MPLP), true},
    {"CHANTYPE", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, CHANTYPE), true},
    {"REMARK", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, REMARK), true},
    {"AFILTYPE", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, AFILTYPE), true},
    {"PFILTYPE", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, PFILTYPE), true},
    {"MWA", offsetof(tkvr_schema, ARRIVAL) + offsetof(tkvr_ARRIVAL, MWA), true},
};

// Builds one table entry from the struct's name and the ending of its column array.
// KVR_TABLE(FILELIST, Filelist) gives the name "FILELIST", the offset of FILELIST in the schema,
// the size of tkvr_FILELIST::name, the array kFilelist and its count of 17. The count comes from
// sizeof, so adding a column needs no change here.
#define KVR_TABLE(t, f) {#t, offsetof(tkvr_schema, t), sizeof(tkvr_##t::name), k##f, int(sizeof(k##f) / sizeof(k##f[0]))}
// The position in this array is the index the Fill methods pass to FillTable, from 0 for FILELIST
// to 13 for ARRIVAL. A table put in the middle shifts those after it, and their Fill methods would
// then work on the wrong table; a new one goes at the end with a method of its own and a call in
// GetNames.
const table kTables[] = {
    KVR_TABLE(FILELIST, Filelist),
    KVR_TABLE(SITECHAN, Sitechan),
    KVR_TABLE(SITE, Site),
    KVR_TABLE(ORIGIN, Origin),
    KVR_TABLE(NETWORKS, Networks),
    KVR_TABLE(LASTID, Lastid),
    KVR_TABLE(ID_SENS, Id_sens),
    KVR_TABLE(ID_FREQ, Id_freq),
    KVR_TABLE(GEOGRAPHIC_REGION, Geographic_region),
    KVR_TABLE(EVENTLIST, Eventlist),
    KVR_TABLE(EARTHQUAKE, Earthquake),
    KVR_TABLE(CONTREG, Contreg),
    KVR_TABLE(CALIBRATION, Calibration),
    KVR_TABLE(ARRIVAL, Arrival),
};
#undef KVR_TABLE

} // namespace

namespace {

// The address of a name field from its offset. The parameter is a tkvr_schema pointer, so passing
// this from CKvrTables converts it to that base first, which is what the offsets are counted from.
char* at(tkvr_schema* s, size_t offset)
{
  return reinterpret_cast<char*>(s) + offset;
}

// Bounded copy into a name field of `size` bytes.
void setname(char* dst, size_t size, const char* src)
{
  // strncpy writes no closing zero when src fills the whole length, so the next line sets it in
  // every case. With a size of 16, a name of 20 characters keeps its first 15. src must not be
  // null and must not overlap dst; FillTable sees to both.
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = '\0';
}

// Each reported name replaces the current name of the first entry it equals
// in upper case; names matching no entry are passed over.
void match(const char* list, char* const* names, const size_t* sizes, int count)
{
  // The names come in one string with "###" between them. "STA###CHAN" splits into "STA", two
  // empty pieces and "CHAN". An empty list gives no names and leaves every entry as it was.
  const QList<QByteArray> reported = QByteArray(list).split('#');
  for (const QByteArray& r : reported) {
    if (r.isEmpty())
      continue; // the pieces between the three characters of "###"
    // The working copy holds 63 characters: a longer name matches nothing.
    if (r.size() > 63)
      continue;
    // Only the copy used for comparing is raised. The field receives the name as reported, so
    // statements built from it also suit a database that tells upper from lower case: a reported
    // "filelist" replaces "FILELIST".
    const QByteArray upper = r.toUpper();
    for (int i = 0; i < count; ++i) {
      if (upper == QByteArray(names[i])) {
        // The new name is as long as the one it replaces, so it always fits. An entry that now
        // holds lower-case letters equals no upper-case name any more and stays as it is for the
        // rest of this list and in later calls, until SetDefaults restores it.
        setname(names[i], sizes[i], r.constData());
        break;
      }
    }
  }
}

} // namespace

CKvrTables::CKvrTables() = default;
CKvrTables::~CKvrTables() = default;

// Brings every table and column name back to its upper-case default, the unmatched columns too.
// Besides giving usable names before any database is asked, this is what makes matching possible
// again, since match finds only entries that are in upper case.
void CKvrTables::SetDefaults()
{
  for (const table& t : kTables) {
    setname(at(this, t.offset), t.size, t.name);
    for (int i = 0; i < t.count; ++i)
      setname(at(this, t.columns[i].offset), 16, t.columns[i].name);
  }
}

// Takes over the names the database behind connection uses: defaults first, then the table names,
// then the columns of each table. True means that every list was obtained, not that every name was
// found in it; a table or column that was not reported keeps its default. After false the names
// are still filled, partly or wholly with defaults.
bool CKvrTables::Init(int connection)
{
  // Has to be set before GetNames, since FillTable asks for the columns on this connection.
  conn = connection;
  // Needed when Init runs a second time, on another database for instance: names left in lower
  // case by the first run would otherwise match nothing.
  SetDefaults();
  int bufno = -1;
  // A function pointer that is not set counts as a failed request. bufno receives the number of
  // the buffer the list lies in, by which it is released below.
  char* list = qtdb.qtdb_getTables ? qtdb.qtdb_getTables(conn, &bufno) : nullptr;
  if (!list)
    return false;
  // Pointers into this object rather than copies, so match changes the schema's own fields. Both
  // arrays take their length from kTables and grow with it.
  char* names[sizeof(kTables) / sizeof(kTables[0])];
  size_t sizes[sizeof(kTables) / sizeof(kTables[0])];
  int n = 0;
  for (const table& t : kTables) {
    names[n] = at(this, t.offset);
    sizes[n++] = t.size;
  }
  match(list, names, sizes, n);
  // Only now may the list go: match has read it and copied what it needed into the fields.
  freememCB_qtdb(bufno);
  // Comes after the table names are matched, because the column lists are asked for by the table's
  // name in the database's own spelling.
  return GetNames();
}

// Fills the column names of table index from the database; index is not checked and has to be 0 to
// 13. A given name becomes the table's name first and stays so even when the request fails.
// Columns are not set back to their defaults here, so one that already holds a lower-case name
// from an earlier call is kept.
bool CKvrTables::FillTable(int index, const char* name)
{
  const table& t = kTables[index];
  char* tname = at(this, t.offset);
  // GetNames passes the field itself as name; copying it onto itself would be an overlapping
  // strncpy, which is undefined. A null name empties the field, and the request below is then made
  // with an empty table name.
  if (name != tname)
    setname(tname, t.size, name ? name : "");
  int bufno = -1;
  // Asks by the field and not by name, so a name too long for the field is looked up in the
  // shortened form that is also kept.
  char* list = qtdb.qtdb_getTableFields ? qtdb.qtdb_getTableFields(conn, tname, &bufno) : nullptr;
  if (!list)
    return false;
  char* names[40];
  size_t sizes[40];
  int n = 0;
  for (int i = 0; i < t.count; ++i) {
    // Leaving the column out of the arrays is enough to protect its default, as match sees only
    // what is collected here.
    if (!t.columns[i].matched)
      continue;
    names[n] = at(this, t.columns[i].offset);
    sizes[n++] = 16;
  }
  match(list, names, sizes, n);
  freememCB_qtdb(bufno);
  // True also when some columns were not in the list. A FILELIST without TEND still succeeds, and
  // its field goes on holding "TEND", so a filled field is no proof that the column exists.
  return true;
}

// This method and the thirteen after it each tie one table to its fixed index in kTables. They use
// the connection kept by Init, and may be given a table name other than the one Init found.
bool CKvrTables::FillFilelist(const char* name)
{
  return FillTable(0, name);
}

bool CKvrTables::FillSitechan(const char* name)
{
  return FillTable(1, name);
}

bool CKvrTables::FillSite(const char* name)
{
  return FillTable(2, name);
}

bool CKvrTables::FillOrigin(const char* name)
{
  return FillTable(3, name);
}

bool CKvrTables::FillNetworks(const char* name)
{
  return FillTable(4, name);
}

bool CKvrTables::FillLastid(const char* name)
{
  return FillTable(5, name);
}

bool CKvrTables::FillId_sens(const char* name)
{
  return FillTable(6, name);
}

bool CKvrTables::FillId_freq(const char* name)
{
  return FillTable(7, name);
}

bool CKvrTables::FillGeographic_region(const char* name)
{
  return FillTable(8, name);
}

bool CKvrTables::FillEventlist(const char* name)
{
  return FillTable(9, name);
}

bool CKvrTables::FillEarthquake(const char* name)
{
  return FillTable(10, name);
}

bool CKvrTables::FillContreg(const char* name)
{
  return FillTable(11, name);
}

bool CKvrTables::FillCalibration(const char* name)
{
  return FillTable(12, name);
}

bool CKvrTables::FillArrival(const char* name)
{
  return FillTable(13, name);
}

// Asks for the columns of all fourteen tables, each under the name its field now holds. The first
// failure ends the chain: if SITE fails, FILELIST and SITECHAN keep what they were given, and
// ORIGIN and those after it are not asked for, so after Init their columns are still the defaults.
bool CKvrTables::GetNames()
{
  return FillFilelist(FILELIST.name) &&
         FillSitechan(SITECHAN.name) &&
         FillSite(SITE.name) &&
         FillOrigin(ORIGIN.name) &&
         FillNetworks(NETWORKS.name) &&
         FillLastid(LASTID.name) &&
         FillId_sens(ID_SENS.name) &&
         FillId_freq(ID_FREQ.name) &&
         FillGeographic_region(GEOGRAPHIC_REGION.name) &&
         FillEventlist(EVENTLIST.name) &&
         FillEarthquake(EARTHQUAKE.name) &&
         FillContreg(CONTREG.name) &&
         FillCalibration(CALIBRATION.name) &&
         FillArrival(ARRIVAL.name);
}

