/*
 * Serves sequential reads of arbitrary length from one heap block: SetFileObj attaches the file
 * and loads the first block, and ReadFile copies from it, refilling whenever pos reaches count.
 */
#include "readfilecache.h"

#include <QFile>

#include <cstring>
#include <new>

CReadFileCache::~CReadFileCache()
{
  delete[] buf;
}

bool CReadFileCache::SetFileObj(QFile* f)
{
  file = f;
  readerror = false;
  // The block is kept when the file changes, so blocksize must not grow once it is allocated.
  if (buf == nullptr)
    buf = new (std::nothrow) char[blocksize];
  pos = count = 0;
  return ReadFileToCache();
}

bool CReadFileCache::ReadFileToCache()
{
  pos = count = 0;
  if (file == nullptr || buf == nullptr) {
    readerror = true;
    return false;
  }
  qint64 n = file->read(buf, blocksize);
  if (n < 0)
    readerror = true;
  if (n <= 0)
    return false;
  count = n;
  return true;
}

bool CReadFileCache::ReadFile(void* dst, qint64 len, qint64* got)
{
  char* out = static_cast<char*>(dst);
  qint64 done = 0;
  *got = 0;
  while (done < len) {
    if (pos >= count && !ReadFileToCache()) {
      // The end of the file is a clean end only before the first byte.
      return !readerror && done == 0;
    }
    // With 10 bytes left in the block and len 84, this copies 10, refills, then copies 74.
    qint64 n = qMin(len - done, count - pos);
    std::memcpy(out + done, buf + pos, static_cast<size_t>(n));
    pos += n;
    done += n;
    *got = done;
  }
  return true;
}
