// The memory manager every text result of the library lies in, and the
// program's own store of numbered buffers behind it.
#include "qtdb/private.h"

#include <memory>
#include <vector>

tqtdb_memman gmem = nullptr;

// Slot i holds buffer number i, or null when that number is free.
static std::vector<std::unique_ptr<char[]>> stor_qtdb;

tqtdb_memman qtdb_setMemManager(tqtdb_memman manager)
{
  gmem = manager;
  return manager;
}

char* getmemCB_qtdb(int size, int* bufno)
{
  if (size < 0)
    return nullptr;
  // The highest free number first, so a caller that releases and asks again
  // gets the number it just gave back.
  int slot = -1;
  for (int i = int(stor_qtdb.size()) - 1; i >= 0; --i) {
    if (!stor_qtdb[size_t(i)]) {
      slot = i;
      break;
    }
  }
  std::unique_ptr<char[]> buf(new char[size_t(size) + 1]);
  if (slot < 0) {
    slot = int(stor_qtdb.size());
    stor_qtdb.push_back(nullptr);
  }
  char* p = buf.get();
  stor_qtdb[size_t(slot)] = std::move(buf);
  if (bufno)
    *bufno = slot;
  return p;
}

void freememCB_qtdb(int bufno)
{
  if (bufno < 0 || size_t(bufno) >= stor_qtdb.size())
    return;
  stor_qtdb[size_t(bufno)].reset();
}

void freeallCB_qtdb()
{
  for (int i = int(stor_qtdb.size()) - 1; i >= 0; --i)
    freememCB_qtdb(i);
  stor_qtdb.clear();
}
