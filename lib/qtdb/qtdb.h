// The SQL access library: numbered connections and numbered queries over Qt
// SQL, text in and out as 8-bit text in a code page or as wchar_t text, and
// every text result in a numbered buffer of the caller's memory manager.
//
// The program never calls a library function by its own name: every call
// goes through the function table `qtdb`, which load_qtdb fills. The
// functions are declared here so that the table can take their types.
//
// Handles: a number of 0 or more names a connection or query by its number;
// a negative handle h names the record at position -h-1 (see
// qtdb_regetCIndex and qtdb_regetQIndex). The library keeps no lock: one
// thread at a time uses it, and a connection is opened, used and closed on
// one thread.
#ifndef QTDB_QTDB_H
#define QTDB_QTDB_H

#include <QString>

// A memory manager: a buffer of at least size bytes that stays valid until
// the caller releases it, its number written through bufno when that is not
// null; null when there is no memory.
typedef char* (*tqtdb_memman)(int size, int* bufno);

// The settings of one database connection.
struct tqtdb_settings_ {
  char dbtype = 0; // 0 ODBC, 1 SQLite, 2 MySQL, 3 PostgreSQL, ...
  QString host;
  int port = 0;
  QString src; // data source name, database file or database name
  QString user;
  QString password;
};

// What qtdb_setup (texts in the connection's code page, wchar_t text when it
// has none) and qtdb_setupW (wchar_t text) take. A null host means
// "localhost", any other null text an empty one.
struct tqtdb_setupinfo_ {
  char dbtype;
  const void* host;
  int port;
  const void* database;
  const void* user;
  const void* password;
};

// One result column: type code in bits 0..7, 0x100 auto-valued, 0x200 NULL
// in the current row (or no current row), 0x400 read-only; name and
// typeName are buffers of the memory manager the caller releases.
struct tqtdb_fieldDesc_ {
  int type;
  int length;
  int precision;
  void* name;
  void* typeName;
};

// Start, stop, memory, text and errors.
bool qtdb_startLib(tqtdb_memman manager);
bool qtdb_stopLib();
char* qtdb_txtconv(const char* data, int len, const char* fromCodec, const char* toCodec, int* bufno);
tqtdb_memman qtdb_setMemManager(tqtdb_memman manager);
const char* qtdb_getCError(int cindex, int* bufno);
const wchar_t* qtdb_getCErrorW(int cindex, int* bufno);
const char* qtdb_getQError(int qindex, char** sqlText, int* bufno, int* sqlBufno);
const wchar_t* qtdb_getQErrorW(int qindex, wchar_t** sqlText, int* bufno, int* sqlBufno);

// Connections.
int qtdb_getCIndex();
int qtdb_regetCIndex(int cindex);
bool qtdb_setCCodecInfo(int cindex, const char* codecName);
void qtdb_setup(int cindex, const tqtdb_setupinfo_* info);
void qtdb_setupW(int cindex, const tqtdb_setupinfo_* info);
bool qtdb_setupIni(int cindex, const char* file);
bool qtdb_setupIniW(int cindex, const wchar_t* file);
bool qtdb_connect(int cindex);
bool qtdb_disconnect(int cindex);
bool qtdb_deleteC(int cindex);

// Queries.
int qtdb_getQIndex(int cindex);
int qtdb_regetQIndex(int qindex);
bool qtdb_setQCodecIn(int qindex, const char* codecName);
bool qtdb_setQCodecOut(int qindex, const char* codecName);
bool qtdb_exec(int qindex, const char* sql, bool first);
bool qtdb_execW(int qindex, const wchar_t* sql, bool first);
bool qtdb_execp1(int qindex, const char* sql);
bool qtdb_execp1W(int qindex, const wchar_t* sql);
bool qtdb_execp2(int qindex, bool first);
int qtdb_rowsAffected(int qindex);
bool qtdb_closeQ(int qindex);
bool qtdb_deleteQ(int qindex);

// Binding by value, by position (counted from 0).
void qtdb_bindPosStr(int query, unsigned int pos, const char* text);
void qtdb_bindPosStrW(int query, unsigned int pos, const wchar_t* text);
void qtdb_bindPosInt(int query, unsigned int pos, long long value);
void qtdb_bindPosInt64(int query, unsigned int pos, long long value);
void qtdb_bindPosInt32(int query, unsigned int pos, int value);
void qtdb_bindPosDouble(int query, unsigned int pos, double value);
void qtdb_bindPosBool(int query, unsigned int pos, int value);
void qtdb_bindPosDate(int query, unsigned int pos, long long msecs);
void qtdb_bindPosDateInt32(int query, unsigned int pos, int secs);
void qtdb_bindPosDateInt64(int query, unsigned int pos, long long secs);
void qtdb_bindPosDateDouble(int query, unsigned int pos, double secs);
void qtdb_bindPosDateStr(int query, unsigned int pos, const char* text);
void qtdb_bindPosDateStrW(int query, unsigned int pos, const wchar_t* text);
void qtdb_bindPosNull(int query, unsigned int pos);

// Binding by value, by placeholder name (Latin-1, with its colon).
void qtdb_bindStr(int query, const char* name, const char* text);
void qtdb_bindStrW(int query, const char* name, const wchar_t* text);
void qtdb_bindInt(int query, const char* name, long long value);
void qtdb_bindInt64(int query, const char* name, long long value);
void qtdb_bindInt32(int query, const char* name, int value);
void qtdb_bindDouble(int query, const char* name, double value);
void qtdb_bindBool(int query, const char* name, int value);
void qtdb_bindDate(int query, const char* name, long long msecs);
void qtdb_bindDateInt32(int query, const char* name, int secs);
void qtdb_bindDateInt64(int query, const char* name, long long secs);
void qtdb_bindDateDouble(int query, const char* name, double secs);
void qtdb_bindDateStr(int query, const char* name, const char* text);
void qtdb_bindDateStrW(int query, const char* name, const wchar_t* text);
void qtdb_bindNull(int query, const char* name);

// Binding by reference: the variable and its indicator (0 or less: NULL;
// for texts the length in bytes or wchar_t characters) are read again at
// every execution of the prepared statement. Both must stay in place.
void qtdb_bindmPosStr(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosStrW(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosInt(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosInt64(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosInt32(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosInt16(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosFloat(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDouble(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosBool32(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosBool1(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDate(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDateInt32(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDateInt64(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDateDouble(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDateStr(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmPosDateStrW(int query, unsigned int pos, void* variable, int* indicator);
void qtdb_bindmStr(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmStrW(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmInt(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmInt64(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmInt32(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmInt16(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmFloat(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDouble(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmBool32(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmBool1(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDate(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDateInt32(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDateInt64(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDateDouble(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDateStr(int query, const char* name, void* variable, int* indicator);
void qtdb_bindmDateStrW(int query, const char* name, void* variable, int* indicator);

// Position in the result set: 1 when the row became current, else 0.
int qtdb_gotoNext(int query);
int qtdb_gotoPrev(int query);
int qtdb_gotoFirst(int query);
int qtdb_gotoLast(int query);
int qtdb_gotoX(int query, int index, int relative);
// The current row from 0; -1 before the first row, -2 after the last, -3
// for an unknown handle.
int qtdb_whereX(int query);
int qtdb_isValid(int query);
int qtdb_isForwardOnly(int query);

// Values of the current row (columns from 0).
char* qtdb_getStr(int query, int field, int* bufno);
wchar_t* qtdb_getStrW(int query, int field, int* bufno);
int qtdb_getInt32(int query, int field);
long long qtdb_getInt64(int query, int field);
double qtdb_getDouble(int query, int field);
int qtdb_getBool(int query, int field);
// Milliseconds since 1970-01-01 00:00 UTC; 0 for a NULL or no date-time.
long long qtdb_getDate(int query, int field);
int qtdb_getDateInt32(int query, int field);
long long qtdb_getDateInt64(int query, int field);
double qtdb_getDateDouble(int query, int field);
char* qtdb_getDateStr(int query, int field, int* bufno);
wchar_t* qtdb_getDateStrW(int query, int field, int* bufno);
// 1 NULL or no current row, 0 a value, 2 an unknown handle.
int qtdb_isNull(int query, int field);

// Result columns.
int qtdb_fieldsCount(int query);
int qtdb_getFieldInfo(int query, int field, tqtdb_fieldDesc_* desc, int* nameBufno, int* typeBufno);
int qtdb_getFieldInfoW(int query, int field, tqtdb_fieldDesc_* desc, int* nameBufno, int* typeBufno);
char* qtdb_getFieldName(int query, int field, int* bufno);
wchar_t* qtdb_getFieldNameW(int query, int field, int* bufno);
int qtdb_getFieldType(int query, int field);
int qtdb_findField(int query, const char* name);
int qtdb_findFieldW(int query, const wchar_t* name);
int qtdb_isActive(int query);

// Drivers, schema and transactions. Name lists are joined by "###".
const char* qtdb_getDBDrivers(int* bufno);
char* qtdb_getTables(int conn, int* bufno);
char* qtdb_getTableFields(int conn, const char* table, int* bufno);
wchar_t* qtdb_getTableFieldsW(int conn, const wchar_t* table, int* bufno);
bool qtdb_startTrans(int cindex);
bool qtdb_commitTrans(int cindex);
bool qtdb_rollbackTrans(int cindex);

// The entries of the function table, in the order load_qtdb binds them.
#define QTDB_FUNCTIONS(X)                                                                                         \
  X(qtdb_startLib) X(qtdb_stopLib) X(qtdb_txtconv) X(qtdb_setMemManager) X(qtdb_getCError) X(qtdb_getCErrorW)    \
  X(qtdb_getQError) X(qtdb_getQErrorW) X(qtdb_getCIndex) X(qtdb_regetCIndex) X(qtdb_setCCodecInfo)               \
  X(qtdb_setup) X(qtdb_setupW) X(qtdb_setupIni) X(qtdb_setupIniW) X(qtdb_connect) X(qtdb_disconnect)             \
  X(qtdb_deleteC) X(qtdb_getQIndex) X(qtdb_regetQIndex) X(qtdb_setQCodecIn) X(qtdb_setQCodecOut) X(qtdb_exec)   \
  X(qtdb_execW) X(qtdb_execp1) X(qtdb_execp1W) X(qtdb_execp2) X(qtdb_rowsAffected) X(qtdb_closeQ)               \
  X(qtdb_deleteQ) X(qtdb_bindPosStr) X(qtdb_bindPosStrW) X(qtdb_bindPosInt) X(qtdb_bindPosInt64)                \
  X(qtdb_bindPosInt32) X(qtdb_bindPosDouble) X(qtdb_bindPosBool) X(qtdb_bindPosDate) X(qtdb_bindPosDateInt32)   \
  X(qtdb_bindPosDateInt64) X(qtdb_bindPosDateDouble) X(qtdb_bindPosDateStr) X(qtdb_bindPosDateStrW)             \
  X(qtdb_bindPosNull) X(qtdb_bindStr) X(qtdb_bindStrW) X(qtdb_bindInt) X(qtdb_bindInt64) X(qtdb_bindInt32)      \
  X(qtdb_bindDouble) X(qtdb_bindBool) X(qtdb_bindDate) X(qtdb_bindDateInt32) X(qtdb_bindDateInt64)              \
  X(qtdb_bindDateDouble) X(qtdb_bindDateStr) X(qtdb_bindDateStrW) X(qtdb_bindNull) X(qtdb_bindmPosStr)          \
  X(qtdb_bindmPosStrW) X(qtdb_bindmPosInt) X(qtdb_bindmPosInt64) X(qtdb_bindmPosInt32) X(qtdb_bindmPosInt16)    \
  X(qtdb_bindmPosFloat) X(qtdb_bindmPosDouble) X(qtdb_bindmPosBool32) X(qtdb_bindmPosBool1)                     \
  X(qtdb_bindmPosDate) X(qtdb_bindmPosDateInt32) X(qtdb_bindmPosDateInt64) X(qtdb_bindmPosDateDouble)           \
  X(qtdb_bindmPosDateStr) X(qtdb_bindmPosDateStrW) X(qtdb_bindmStr) X(qtdb_bindmStrW) X(qtdb_bindmInt)          \
  X(qtdb_bindmInt64) X(qtdb_bindmInt32) X(qtdb_bindmInt16) X(qtdb_bindmFloat) X(qtdb_bindmDouble)               \
  X(qtdb_bindmBool32) X(qtdb_bindmBool1) X(qtdb_bindmDate) X(qtdb_bindmDateInt32) X(qtdb_bindmDateInt64)        \
  X(qtdb_bindmDateDouble) X(qtdb_bindmDateStr) X(qtdb_bindmDateStrW) X(qtdb_gotoNext) X(qtdb_gotoPrev)          \
  X(qtdb_gotoFirst) X(qtdb_gotoLast) X(qtdb_gotoX) X(qtdb_whereX) X(qtdb_isValid) X(qtdb_isForwardOnly)         \
  X(qtdb_getStr) X(qtdb_getStrW) X(qtdb_getInt32) X(qtdb_getInt64) X(qtdb_getDouble) X(qtdb_getBool)            \
  X(qtdb_getDate) X(qtdb_getDateInt32) X(qtdb_getDateInt64) X(qtdb_getDateDouble) X(qtdb_getDateStr)            \
  X(qtdb_getDateStrW) X(qtdb_isNull) X(qtdb_fieldsCount) X(qtdb_getFieldInfo) X(qtdb_getFieldInfoW)             \
  X(qtdb_getFieldName) X(qtdb_getFieldNameW) X(qtdb_getFieldType) X(qtdb_findField) X(qtdb_findFieldW)          \
  X(qtdb_isActive) X(qtdb_getDBDrivers) X(qtdb_getTables) X(qtdb_getTableFields) X(qtdb_getTableFieldsW)        \
  X(qtdb_startTrans) X(qtdb_commitTrans) X(qtdb_rollbackTrans)

#define QTDB_TABLE_ENTRY(name) decltype(&::name) name = nullptr;
// The function table: one pointer per library function, all null until the
// first load_qtdb.
struct tqtdb_table {
  QTDB_FUNCTIONS(QTDB_TABLE_ENTRY)
};
#undef QTDB_TABLE_ENTRY

extern tqtdb_table qtdb;

// Binds every entry of the table by name and starts the library with the
// program's memory manager; err is emptied, or holds why it failed.
bool load_qtdb(QString& err);
// Stops the library through the table (every connection and query of the
// process goes); always true.
bool unload_qtdb();
bool isloaded_qtdb();
// The library function of that name (case-sensitive) through out; for a
// name not in the table null, and notFound as the result.
bool getlibfunc(const char* name, void** out, bool notFound);

// Whether the table of connection cindex has a column of that name (ASCII
// case ignored).
bool fieldexists(int cindex, const char* table, const char* field);

// The program's memory manager: numbered buffers, the highest free number
// reused first.
char* getmemCB_qtdb(int size, int* bufno);
// Ignores numbers that name no buffer.
void freememCB_qtdb(int bufno);
void freeallCB_qtdb();

// Small run-time routines of the store's code.
// The decimal integer in s; 0 when s is not one.
long long _atoi64(const char* s);
// value in base (2..36, lower-case digits) with a NUL; a minus sign in base 10.
char* _i64toa(long long value, char* dst, int base);
char* itoa(int value, char* dst, int base);
// Upper case in place through the local 8-bit code page, cut to the text's
// own length.
char* _strupr(char* s);
// The size of the file in *size (0 when it does not exist); 0, or -1 when
// the file could not be examined.
int _stati64(const char* path, long long* size);

#endif
