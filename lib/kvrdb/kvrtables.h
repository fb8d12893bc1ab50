// The names of the KVR schema's tables and columns as the connected
// database spells them: upper-case defaults, replaced by each reported
// name that equals a default in upper case.
#ifndef KVRDB_KVRTABLES_H
#define KVRDB_KVRTABLES_H

// Lets SQL be built from looked-up names rather than fixed text. Each table has a struct whose
// first field, name, is the table and whose other fields are its columns; tkvr_schema holds one of
// each, and CKvrTables derives from it, so a query takes its names straight from the object. Names
// fit in 15 characters plus the zero, except for one table name that has a wider field. Init must
// have run before the names can match the connected database.
struct tkvr_FILELIST {
  char name[16];
  char NINDEX[16];
  char STA[16];
  char TBEGIN[16];
  char TQTY[16];
  char SPS[16];
  char GAIN[16];
  char CPATH[16];
  char COMMENT[16];
  char DATATYPE[16];
  char CH[16];
  char CREATER[16];
  char LDDATE[16];
  char FOFF[16];
  char CALIB[16];
  char CALPER[16];
  char LCODE[16];
  char TEND[16];
};

struct tkvr_SITECHAN {
  char name[16];
  char NINDEX[16];
  char STA[16];
  char CHAN[16];
  char NGROUP[16];
  char CHANINDEX[16];
  char EDEPTH[16];
  char LAT[16];
  char LON[16];
  // The rate that dbCheckSitechan compares with a caller's rate; a difference above 1e-7 counts as
  // a mismatch.
  char SPS[16];
  char HANG[16];
  char VANG[16];
  char DESCR[16];
  char CALIBFILE[16];
  char LDDATE[16];
  char LCODE[16];
};

struct tkvr_SITE {
  char name[16];
  char NINDEX[16];
  char STA[16];
  char NGROUPS[16];
  char ELEV[16];
  char LAT[16];
  char LON[16];
  char DESCR[16];
  char LDDATE[16];
  char DNORTH[16];
  char DEAST[16];
  char REFSTA[16];
};

struct tkvr_ORIGIN {
  char name[16];
  char EVENTID[16];
  char LAT[16];
  char LON[16];
  char EDEPTH[16];
  char ORIGINTIME[16];
  char RMS[16];
  char DH[16];
  char DZ[16];
  char COMMENT[16];
  char LDDATE[16];
  char ORID[16];
  char MB[16];
  char MBUNC[16];
  char MS[16];
  char MSUNC[16];
};

struct tkvr_NETWORKS {
  char name[16];
  char NINDEX[16];
  char NETNAME[16];
  char NETTYPE[16];
  char NETLIST[16];
  char LDDATE[16];
};

struct tkvr_LASTID {
  char name[16];
  char KEYNAME[16];
  char KEYVALUE[16];
  char LDDATE[16];
};

struct tkvr_ID_SENS {
  char name[16];
  // A column spelled like its table; the table's own name is in the field name, so a query needs
  // both.
  char ID_SENS[16];
  char SENS_UNITS[16];
  char CALIB_UNITS[16];
};

struct tkvr_ID_FREQ {
  char name[16];
  char ID_FREQ[16];
  char FREQ_UNITS[16];
};

struct tkvr_GEOGRAPHIC_REGION {
  // Wider than the other name fields because GEOGRAPHIC_REGION has 17 letters and needs 18 bytes
  // with its zero, more than 16.
  char name[32];
  char COD2[16];
  char REGION[16];
  // A column, distinct from the lower-case name above, which is the table. Mixing up the two still
  // compiles but puts the wrong word in the SQL.
  char NAME[16];
  char COMMENT[16];
};

struct tkvr_EVENTLIST {
  char name[16];
  char NINDEX[16];
  char STA[16];
  char TBEGIN[16];
  char EVENT_TYPE[16];
  char AMP[16];
  char PER[16];
  char LDDATE[16];
};

struct tkvr_EARTHQUAKE {
  char name[16];
  char N[16];
  char NINYEAR[16];
  char REGION[16];
  char DATE_IDC[16];
  char DS[16];
  char LAT[16];
  char LON[16];
  char DEPTH[16];
  char MS[16];
  char MPV[16];
  char I0[16];
  char COM[16];
  char FEEL[16];
  char RTIME[16];
  char NSTA[16];
  char NMB[16];
  char NMS[16];
  char NCSEM[16];
};

struct tkvr_CONTREG {
  char name[16];
  char LAT1[16];
  char LON1[16];
  char LAT2[16];
  char LON2[16];
  char NAME[16];
  char EPN[16];
};

struct tkvr_CALIBRATION {
  char name[16];
  char NETWORK[16];
  char LOCATION[16];
  char STA[16];
  char CHAN[16];
  char STARTDATE[16];
  char ENDDATE[16];
  char SENS[16];
  char ID_SENS[16];
  char FREQ[16];
  char ID_FREQ[16];
  char SAC[16];
  char FAP[16];
  char LDDATE[16];
};

struct tkvr_ARRIVAL {
  char name[16];
  char NINDEX[16];
  char FLAG[16];
  char EVENTID[16];
  char NUMB[16];
  char STA[16];
  char CHAN[16];
  char IPHASE[16];
  char ITIME[16];
  char DELTIM[16];
  char AZIMUTH[16];
  char SLOW[16];
  char EMA[16];
  char RECT[16];
  char FM[16];
  char IM_EM[16];
  char PER[16];
  char RESIDUALS[16];
  char AMPL[16];
  char LDDATE[16];
  char WGT[16];
  char ARID[16];
  char MS[16];
  char MB[16];
  char AMPTIME[16];
  char DIST[16];
  char CODA[16];
  char REGCLASS[16];
  char MCODA[16];
  char MPSP[16];
  char MPLP[16];
  char CHANTYPE[16];
  char REMARK[16];
  char AFILTYPE[16];
  char PFILTYPE[16];
  char MWA[16];
};

// Every table's name and columns, one zero-terminated name per field.
struct tkvr_schema {
  // The tables are held by value, so the schema is one block of character arrays without pointers,
  // and a copy of it shares nothing with the original.
  tkvr_FILELIST FILELIST;
  tkvr_SITECHAN SITECHAN;
  tkvr_SITE SITE;
  tkvr_ORIGIN ORIGIN;
  tkvr_NETWORKS NETWORKS;
  tkvr_LASTID LASTID;
  tkvr_ID_SENS ID_SENS;
  tkvr_ID_FREQ ID_FREQ;
  tkvr_GEOGRAPHIC_REGION GEOGRAPHIC_REGION;
  tkvr_EVENTLIST EVENTLIST;
  tkvr_EARTHQUAKE EARTHQUAKE;
  tkvr_CONTREG CONTREG;
  tkvr_CALIBRATION CALIBRATION;
  tkvr_ARRIVAL ARRIVAL;
};

// Public inheritance lets the read code write tables.FILELIST.STA directly. A reference taken to
// one table, as bind_dbRead does, points into this object and shows later changes to the names.
class CKvrTables : public tkvr_schema
{
public:
  CKvrTables();
  virtual ~CKvrTables();

  // Writes the defaults, then takes the database's spelling of the tables
  // and their columns; false when a list could not be had (the names not
  // matched by then keep their defaults).
  bool Init(int conn);
  bool GetNames();
  bool FillFilelist(const char* name);
  bool FillSitechan(const char* name);
  bool FillSite(const char* name);
  bool FillOrigin(const char* name);
  bool FillNetworks(const char* name);
  bool FillLastid(const char* name);
  bool FillId_sens(const char* name);
  bool FillId_freq(const char* name);
  bool FillGeographic_region(const char* name);
  bool FillEventlist(const char* name);
  bool FillEarthquake(const char* name);
  bool FillContreg(const char* name);
  bool FillCalibration(const char* name);
  bool FillArrival(const char* name);

  // Negative until a connection number is stored. A parameter also called conn hides this member
  // inside a method.
  int conn = -1;

private:
  void SetDefaults();
  bool FillTable(int index, const char* name);
};

#endif
