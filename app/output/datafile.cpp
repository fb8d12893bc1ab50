// The data file's own write buffer.
#include "datafile.h"

#include <algorithm>
#include <cstring>

DataFile::DataFile(const QString& name) : QFile(name) {}

DataFile::~DataFile()
{
  // QFileDevice's destructor closes too, but no longer through this class.
  close();
}

bool DataFile::open(OpenMode mode)
{
  used = 0;
  return QFile::open(mode | QIODevice::Unbuffered);
}

void DataFile::close()
{
  if (isOpen())
    writeOut();
  QFile::close();
  // A closed file keeps no memory: a job has one per channel.
  buffer.reset();
}

bool DataFile::seek(qint64 pos)
{
  return writeOut() && QFile::seek(pos);
}

qint64 DataFile::size() const
{
  // The bytes in the buffer are part of the file for every caller. They
  // always end at the position: a seek or a read writes them out first.
  const qint64 onDisk = QFile::size();
  return used > 0 ? std::max(onDisk, pos()) : onDisk;
}

bool DataFile::resize(qint64 sz)
{
  return writeOut() && QFile::resize(sz);
}

bool DataFile::writeOut()
{
  if (used == 0)
    return true;
  const qint64 n = qint64(used);
  used = 0;
  return QFile::writeData(buffer.get(), n) == n;
}

qint64 DataFile::readData(char* data, qint64 maxlen)
{
  if (!writeOut())
    return -1;
  return QFile::readData(data, maxlen);
}

qint64 DataFile::writeData(const char* data, qint64 len)
{
  if (len <= 0)
    return 0;
  if (!buffer)
    buffer.reset(new char[kBufferSize]);
  // Only full buffers go out before the end, so a file written from its
  // start is written in whole, aligned pieces: a piece that ends inside a
  // page makes the next write start there, which costs more.
  qint64 done = 0;
  while (done < len) {
    const size_t take = std::min(kBufferSize - used, size_t(len - done));
    std::memcpy(buffer.get() + used, data + done, take);
    used += take;
    done += qint64(take);
    if (used == kBufferSize && !writeOut())
      return -1;
  }
  return len;
}
