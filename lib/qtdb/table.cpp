// The function table and its loader, the column test, and the small
// run-time routines the store's code calls.
#include "qtdb/private.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <sys/stat.h>

// Holds the library's functions in a table searched by name and binds them to the slots of qtdb.
// load_qtdb has to run first: it fills the slots and then starts the library, and until then
// fieldexists finds no function to call and answers false. The number, text and file size routines
// at the end use neither the table nor the slots.
tqtdb_table qtdb;

namespace {

struct entry {
  const char* name;
  void* function;
};

// QTDB_FUNCTIONS is expanded here and again in load_qtdb, so one list keeps the entries and the
// bound slots in step.
#define QTDB_ENTRY(name) {#name, reinterpret_cast<void*>(&::name)},
const entry kEntries[] = {QTDB_FUNCTIONS(QTDB_ENTRY)};
#undef QTDB_ENTRY

} // namespace

// An unknown name sets *out to null and returns notFound, so the caller decides whether a miss
// counts as failure. out may be null when only the answer matters.
bool getlibfunc(const char* name, void** out, bool notFound)
{
  if (name)
    for (const entry& e : kEntries)
      if (std::strcmp(e.name, name) == 0) {
        if (out)
          *out = e.function;
        return true;
      }
  if (out)
    *out = nullptr;
  return notFound;
}

template <typename F> static bool bindentry(const char* name, F& slot)
{
  void* p = nullptr;
  const bool ok = getlibfunc(name, &p, false);
  slot = reinterpret_cast<F>(p);
  return ok;
}

bool load_qtdb(QString& err)
{
#define QTDB_BIND(name)                                                                            \
  if (!bindentry(#name, qtdb.name)) {                                                              \
    err = QStringLiteral("startLib failed with unknown error");                                   \
    return false;                                                                                  \
  }
  // Binding stops at the first missing name, and the slots filled before it stay filled. The
  // library is started only after the whole list is bound.
  QTDB_FUNCTIONS(QTDB_BIND)
#undef QTDB_BIND
  if (!qtdb.qtdb_startLib(getmemCB_qtdb)) {
    err = QStringLiteral("startLib failed");
    return false;
  }
  err.clear();
  return true;
}

bool unload_qtdb()
{
  if (qtdb.qtdb_stopLib)
    qtdb.qtdb_stopLib();
  return true;
}

bool isloaded_qtdb()
{
  return true;
}

bool fieldexists(int cindex, const char* table, const char* field)
{
  if (!qtdb.qtdb_getTableFields || !field)
    return false;
  int bufno = -1;
  char* list = qtdb.qtdb_getTableFields(cindex, table, &bufno);
  if (!list)
    return false;
  bool found = false;
  char* name = list;
  for (;;) {
    // The list is split in place: in id###name the first separator becomes a terminator after id,
    // and the next name starts 3 bytes past it. The last name has no separator and is still
    // compared before the loop ends.
    char* sep = std::strstr(name, "###");
    if (sep)
      *sep = '\0';
    if (qstricmp(name, field) == 0) {
      found = true;
      break;
    }
    if (!sep)
      break;
    name = sep + 3;
  }
  // name points into this buffer, so it is released only after the last comparison.
  freememCB_qtdb(bufno);
  return found;
}

// The whole text must be a number apart from surrounding blanks: " 42 " gives 42, but "12abc" and
// an overflowing value give 0.
long long _atoi64(const char* s)
{
  if (!s)
    return 0;
  bool ok = false;
  const long long v = QByteArray(s).trimmed().toLongLong(&ok, 10);
  return ok ? v : 0;
}

// dst must have room for the longest result, 64 binary digits and the terminator. Only base 10
// writes a minus sign.
char* _i64toa(long long value, char* dst, int base)
{
  if (!dst)
    return dst;
  if (base < 2 || base > 36) {
    *dst = '\0';
    return dst;
  }
  // Digits of the magnitude in reverse, taken unsigned so the smallest
  // value has one too.
  char tmp[72];
  int n = 0;
  const bool negative = base == 10 && value < 0;
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  // Testing at the end lets 0 still write one digit. 26 in base 16 stores a, then 1, and is copied
  // out backwards as 1a.
  do {
    const int d = int(u % unsigned(base));
    tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
    u /= unsigned(base);
  } while (u);
  char* p = dst;
  if (negative)
    *p++ = '-';
  while (n)
    *p++ = tmp[--n];
  *p = '\0';
  return dst;
}

// In base 16, -1 gives ffffffff; widening it with its sign would give sixteen digits.
char* itoa(int value, char* dst, int base)
{
  if (base == 10 || value >= 0)
    return _i64toa(value, dst, base);
  // Other bases write the 32-bit pattern of a negative value.
  return _i64toa(static_cast<long long>(static_cast<unsigned int>(value)), dst, base);
}

char* _strupr(char* s)
{
  if (!s)
    return s;
  const size_t len = std::strlen(s);
  const QByteArray up = QString::fromLocal8Bit(s, int(len)).toUpper().toLocal8Bit();
  // The buffer holds the text's own length: a longer upper-case form is cut.
  const size_t n = std::min(len, size_t(up.size()));
  std::memcpy(s, up.constData(), n);
  s[n] = '\0';
  return s;
}

// size may be null when only the file's existence matters; on failure it is set to 0.
int _stati64(const char* path, long long* size)
{
  struct stat st;
  if (!path || ::stat(path, &st) != 0) {
    if (size)
      *size = 0;
    return -1;
  }
  if (size)
    *size = static_cast<long long>(st.st_size);
  return 0;
}
