// A block read cache over an open file: the ISI spool file is read back
// through it in blocks of 512000 bytes, record by record.
#ifndef APP_READFILECACHE_H
#define APP_READFILECACHE_H

#include <QtGlobal>

class QFile;

class CReadFileCache
{
public:
  CReadFileCache() = default;
  virtual ~CReadFileCache();
  CReadFileCache(const CReadFileCache&) = delete;
  CReadFileCache& operator=(const CReadFileCache&) = delete;

  // Reads from f (not owned) from its current position on; true when the
  // first block holds at least one byte.
  bool SetFileObj(QFile* f);
  // Refills the block from the file: false at the end of the file or on a
  // read error (failed() tells them apart).
  bool ReadFileToCache();
  // Copies len bytes to dst across as many refills as needed. True with
  // *got == len, or with *got == 0 when the file ended before the first
  // byte; false when the file ends inside the requested bytes or a read
  // fails.
  bool ReadFile(void* dst, qint64 len, qint64* got);
  bool failed() const { return readerror; }

  qint64 blocksize = 512000;
  char* buf = nullptr;   // blocksize bytes, allocated on first use
  QFile* file = nullptr;
  qint64 pos = 0;        // read position in buf
  qint64 count = 0;      // valid bytes in buf
  bool readerror = false;
};

#endif
