// State and helpers shared by the library's sources; not for callers.
#ifndef QTDB_PRIVATE_H
#define QTDB_PRIVATE_H

#include "qtdb/qtdb.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

class QTextCodec;

// One connection.
struct tcninfo {
  QSqlDatabase* db = nullptr; // owned
  int cindex = 0;
  char dbtype = 0;
  QString host;
  int port = 0;
  QString src;
  QString user;
  QString password;
  QString error;
  QTextCodec* codec = nullptr; // null: wchar_t text
};

// One variable bound by reference.
struct tboundval {
  int pos = -1; // -1 for a binding by name
  QString name;
  void* data = nullptr;
  int* ind = nullptr;
  char type = 0;
};

// One query.
struct tqrinfo {
  QSqlQuery* query = nullptr; // owned
  int cindex = 0;
  int qindex = 0;
  QVector<tboundval> bound;
  QString error;
  QString errsql;
  QTextCodec* codecIn = nullptr;
  QTextCodec* codecOut = nullptr;
};

extern QVector<tcninfo> cons;
extern int conind;
extern tqtdb_settings_ set0;
extern QString gerr;
extern QVector<tqrinfo> qrs;
extern int qrind;
extern tqtdb_memman gmem;

QTextCodec* cp1251();
// The handle's position in cons / qrs, or -1 (with the not-found text in
// gerr for a number).
int findcon(int handle, const QString& function);
int findqr(int handle, const QString& function);
QTextCodec* getinfc_i(int position);
QTextCodec* getic_i(int position);
QTextCodec* getoc_i(int position);
QTextCodec* getcodec_(const char* name, bool* ok);
// len 0: up to the terminating zero. A null codec means wchar_t text.
QString decstr(const void* data, unsigned len, QTextCodec* codec);
// A buffer of the memory manager; null (and -1 through bufno) without one.
char* encstr(const QString& text, QTextCodec* codec, int* bufno);
wchar_t* encstrW(const QString& text, int* bufno);
bool qtdb_disconnect_i(int position);
// The kind of database of the connection a query belongs to; -1 when gone.
int querydbtype(int qposition);
bool isSqliteType(int dbtype);
QString decimalText(long long n);

// Date helpers; date-times are local.
QDateTime d32stoqdt(int s);
QDateTime d64stoqdt(long long s);
QDateTime d64mstoqdt(long long ms);
QDateTime dstoqdt(const QString& text);
long long ddbltod64ms(double x);
extern const char* const qtdb_datefmt; // "yyyy-MM-dd hh:mm:ss.zzz"

#endif
