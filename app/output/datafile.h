// A writer's data file with a write buffer of its own.
#pragma once

#include <QFile>

#include <memory>

// The writers hand their data file one packet at a time, a few kilobytes
// each. QFile gathers them into 16 KiB writes; on ext4 a write of a few
// pages costs several times more per byte than one of a few hundred
// kilobytes, which made the data files the largest part of a retrieval's
// time. This file gathers them into writes of kBufferSize instead.
//
// Before the end only full buffers are written, so a file written from its
// start gets whole, page-aligned pieces. It is opened unbuffered, so its
// own buffer is the only one: pos() and size() count every byte handed
// over, and seek(), resize(), reads and close() write the buffer out first.
// writeOut() does so with the failure kept for the caller (errno and the
// file's error are those of the failed write).
class DataFile : public QFile
{
public:
  static constexpr size_t kBufferSize = 128 * 1024;

  explicit DataFile(const QString& name);
  ~DataFile() override;

  bool open(OpenMode mode) override;
  void close() override;
  bool seek(qint64 pos) override;
  qint64 size() const override;
  bool resize(qint64 sz) override;

  // Writes out what the buffer holds; false when the file took less (the
  // bytes not taken are dropped, as a failed write drops them).
  bool writeOut();

protected:
  qint64 readData(char* data, qint64 maxlen) override;
  qint64 writeData(const char* data, qint64 len) override;

private:
  std::unique_ptr<char[]> buffer;  // made at the first write, not cleared
  size_t used = 0;
};
