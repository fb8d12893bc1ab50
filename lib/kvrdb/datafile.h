// Plain POSIX writes of the store's data files: every byte is accounted for,
// a short write counts as a failure with errno telling why, and closing is
// checked too, so no FILELIST row is written for bytes that never reached
// the file.
#ifndef KVRDB_DATAFILE_H
#define KVRDB_DATAFILE_H

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kvrfile {

// Writes all len bytes at offset off; false with errno set when the file
// took fewer (a full disk or a file-size limit shows as a short write
// followed by the error).
inline bool writeAt(int fd, const void* data, size_t len, off_t off)
{
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = ::pwrite(fd, p, len, off);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    len -= size_t(n);
    off += n;
  }
  return true;
}

// Closes fd; false with errno set when the system reports a failed write
// only now (network file systems do).
inline bool closeChecked(int fd)
{
  return ::close(fd) == 0 || errno == EINTR;
}

// Closes fd after its writes (ok: they all succeeded); false with errno of
// the first failure, the writes' or the close's.
inline bool finish(int fd, bool ok)
{
  const int e = errno;
  const bool closed = closeChecked(fd);
  if (!ok) {
    errno = e;
    return false;
  }
  return closed;
}

// Gives an open file its old size back after a failed write; a failure
// here leaves the first one's errno.
inline void cutBack(int fd, off_t size)
{
  const int e = errno;
  if (::ftruncate(fd, size) != 0) {
    // Nothing more can be done; the first failure is the one to tell.
  }
  errno = e;
}

inline void cutBack(const char* name, off_t size)
{
  const int e = errno;
  if (::truncate(name, size) != 0) {
    // As above.
  }
  errno = e;
}

// The current size of an open file, -1 when unknown.
inline off_t sizeOf(int fd)
{
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : off_t(-1);
}

} // namespace kvrfile

#endif
