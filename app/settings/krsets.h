// app/settings: what every layer of the program reads: the process-wide
// settings record, the server records, the exit code and the time texts.
//
// The process-wide settings record and the globals defined beside it.
//
// Start-up order: krsets exists empty before main; main stores codec1251,
// codecutf8 and appdir, then calls initkrsets() (which leaves those three
// alone), then sets inidir to appdir; the main window then parses the
// command line into runparams and reads the settings file.
#ifndef KRSETS_H
#define KRSETS_H

#include "support/runparams.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextCodec;

// Only the GUI thread writes it, and only while no retrieval runs.
struct tkrsets {
  int outputbyteorder;   // 0 little-endian, 1 big-endian output
  int timeformat;        // display format of times, 0..4
  int lang;              // 0 English, any other value Russian
  int indivbe;           // every server keeps its own time window
  int utildirtype;       // viewer folder: 0 current, 1 application, 2 utildir
  QString utildir;
  bool useglobalini;     // database connection from the global database settings
  quint8 dbtype;         // DBMS code 0..9
  QString dbhost;
  QString dbodbc;        // ODBC source, database file or database name
  QString dbuser;
  QString dbpassword;
  QString datadir;       // the database's waveform data folder
  int dbport;            // -1: the driver's default
  bool use_tend;         // the file list has a usable end-time column
  int cssstuc;           // upper-case station codes in wfdisc records
  int csschuc;           // upper-case channel codes in wfdisc records
  int lddatefmt;         // 0 "YYYY:DDD-HH:NN:SS", 1 "YYYY-MM-DD"
  int wfdfmt;            // 0 i4, 1 i2, 2 f8, 3 f4, 4 ASCII
  int write_to;          // 0 database, 1 CSS 3.0, 2 Mini-SEED
  bool msonems;          // one Mini-SEED file for all channels
  int msenc;             // 0 STEIM2, 1 STEIM1, 2 32-bit integers
  bool fixst2;           // clamp differences to two30_64 before STEIM2
  QString aluser;        // ArcLink user and password
  QString alpsw;
  int alchperiod;        // seconds between ArcLink readiness checks
  int alchtimes;         // number of such checks
  int alyear1;           // ArcLink inventory from 1 January of this year
  int alyear2;           // ... to 1 January of this year
  bool aly2now;          // ... or to 1 January of next year
  // Texts in the current language; empty until the first language switch.
  QString txt_timeout;
  QString unit_sec;
  QString unit_min;
  QString unit_hour;
  QString unit_s;
  QString unit_bytes;
  QString unit_kbytes;
  QString unit_mbytes;
  QString txt_received;
  QString txt_speed;
  QString txt_untilfinish;
  double timebeg;        // current time window, epoch seconds
  double timeend;
  QString wfddir;        // folder of the last chosen output file
  QString inidir;        // folder of the settings files
  QVector<trunparam> runparams;
  QString appdir;        // application folder with a trailing '/'
  QTextCodec* codec1251;
  QTextCodec* codecutf8;
  bool cmd_times;        // the command line gave a complete job
  bool cmd_dest;         // ... an output kind
  bool cmd_destspec;     // ... the output path or database it names
  bool cmd_ugi;          // ... "ugi", "usegi" or "useglobalini"
  QString destpath;      // output path from the command line, '/' separators
  bool autorun;          // start at once and close afterwards
};

extern tkrsets krsets;

// Stores every built-in default but appdir, codec1251 and codecutf8, empties
// runparams and sets two30_64.
void initkrsets();

// Largest difference between adjacent samples that the STEIM2 packing takes
// when fixst2 is set: 2^29 - 1.
extern qint64 two30_64;

// One wfdisc record of the output writer: the CSS 3.0 columns, widened, and
// the three decoded sample-type fields.
struct cssio_wfdisc64q {
  QByteArray sta;
  QByteArray chan;
  double time;
  qint64 wfid;
  qint64 chanid;
  qint64 jdate;
  double endtime;
  qint64 nsamp;
  double samprate;
  double calib;
  double calper;
  QByteArray instype;
  char segtype;
  QByteArray datatype;
  qint32 wrdsize;        // sample size code 2, 4, 8, or 12 for ASCII
  quint32 order;         // byte-order word
  qint32 isint;          // 1: integer samples
  qint32 clip;           // one character
  QString dir;
  QString dfile;
  qint64 foff;
  qint64 commid;
  QByteArray lddate;
};

// The CSS 3.0 null values; every new writer starts from a copy.
extern const cssio_wfdisc64q cssio_wfdisc_null64q;

#endif
