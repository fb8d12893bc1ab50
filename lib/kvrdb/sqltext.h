// Small helpers the store's sources share to compose and bind their SQL.
#ifndef KVRDB_SQLTEXT_H
#define KVRDB_SQLTEXT_H

#include "kvrdb/kvrdb.h"

#include <QByteArray>

#include <cstdarg>
#include <cstdio>

namespace kvrsql {

inline QByteArray fmt(const char* format, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return QByteArray(buf);
}

// A value cut to the decimals the table keeps.
inline double decimals(double x, int n)
{
  return QByteArray::number(x, 'f', n).toDouble();
}

inline bool hasLcode(const QByteArray& lc)
{
  return !lc.isEmpty() && lc != "??";
}

// The stream's condition on a table's STA, CH (or CHAN) and LCODE columns,
// its values bound by stream(): station, channel, then the location code
// when the stream has one.
inline QByteArray streamcnd(const char* sta, const char* ch, const char* lcode, const QByteArray& lc)
{
  if (hasLcode(lc))
    return fmt("%s=? and %s=? and %s=?", sta, ch, lcode);
  return fmt("%s=? and %s=? and (%s='?\?' or %s is null)", sta, ch, lcode, lcode);
}

inline QByteArray streamcnd(const CKVRdb& s)
{
  const tkvr_FILELIST& f = s.tables.FILELIST;
  return streamcnd(f.STA, f.CH, f.LCODE, s.lcode);
}

inline unsigned bindstream(const CKVRdb& s, int q, unsigned pos)
{
  qtdb.qtdb_bindPosStr(q, pos++, s.sta.constData());
  qtdb.qtdb_bindPosStr(q, pos++, s.chan.constData());
  if (hasLcode(s.lcode))
    qtdb.qtdb_bindPosStr(q, pos++, s.lcode.constData());
  return pos;
}

// A fresh query of the store's connection, codes and paths in UTF-8.
inline int newquery(int conn)
{
  const int q = qtdb.qtdb_getQIndex(conn);
  if (q >= 0) {
    qtdb.qtdb_setQCodecIn(q, "UTF-8");
    qtdb.qtdb_setQCodecOut(q, "UTF-8");
  }
  return q;
}

} // namespace kvrsql

#endif
