// Shared by the retrieval-thread test fixtures: the settings every job of
// the tests reads, a thread class with its run() reachable and its lines
// recorded, and plain readers of the output files.
#pragma once

#include "retrieval/gdt.h"
#include "settings/krsets.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

namespace gdtjob {

// English texts, int32 little-endian CSS samples and upper-case codes.
inline void setupKrsets()
{
  initkrsets();
  krsets.lang = 0;
  krsets.wfdfmt = 0;
  krsets.outputbyteorder = 0;
  krsets.cssstuc = 1;
  krsets.csschuc = 1;
  krsets.autorun = false;
  krsets.unit_sec = QStringLiteral(" sec.");
  krsets.unit_min = QStringLiteral(" min.");
  krsets.unit_hour = QStringLiteral(" h.");
  krsets.unit_s = QStringLiteral("s");
  krsets.unit_bytes = QStringLiteral(" bytes");
  krsets.unit_kbytes = QStringLiteral(" KB");
  krsets.unit_mbytes = QStringLiteral(" MB");
  krsets.txt_received = QStringLiteral(" received");
  krsets.txt_speed = QStringLiteral(", speed ");
  krsets.txt_untilfinish = QStringLiteral(", left ");
}

struct Line {
  QString text;
  int percent;
  int type;
};

// A thread class with its run() reachable, the lines recorded as they are
// emitted.
template <class Thread>
class Job : public Thread
{
public:
  explicit Job(const GDT_params& p) : Thread(p, nullptr)
  {
    QObject::connect(this, &GDT_thread::Thread_signal1, this,
                     [this](const QString& s, int percent, int type) { add({s, percent, type}); },
                     Qt::DirectConnection);
    QObject::connect(this, &GDT_thread::Thread_signal2, this,
                     [this](const QString& s, const QString&, int percent, int type) {
                       ++progress;
                       add({s, percent, type});
                     },
                     Qt::DirectConnection);
  }
  // The lines go only once the thread, the one caller of the connections
  // above, has ended (GDT_thread's own wait comes after them), and under
  // the lock its last line was added with: the thread checker cannot see
  // the ordering QThread::wait() gives.
  ~Job() override
  {
    Thread::wait();
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
  }
  using Thread::run;

  std::vector<Line> lines()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
  }
  Line last()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.empty() ? Line{} : recorded.back();
  }
  bool has(const QString& text)
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Line& l : recorded)
      if (l.text.contains(text))
        return true;
    return false;
  }
  // Lines that are exactly text (and of that kind, when given).
  int count(const QString& text, int type = -1)
  {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const Line& l : recorded)
      n += l.text == text && (type < 0 || l.type == type);
    return n;
  }
  // Lines that begin with text (and are of that kind, when given).
  int countStarting(const QString& text, int type = -1)
  {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const Line& l : recorded)
      n += l.text.startsWith(text) && (type < 0 || l.type == type);
    return n;
  }
  int progress = 0;

private:
  void add(const Line& l)
  {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(l);
  }
  std::mutex mutex;  // not QMutex: the thread checker sees its locking
  std::vector<Line> recorded;
};

inline QByteArray readAll(const QString& name)
{
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

// Little-endian int32 samples of a data file, n from byte offset foff.
inline std::vector<int32_t> i4(const QByteArray& data, int foff = 0, int n = -1)
{
  std::vector<int32_t> v;
  for (int at = foff; at + 4 <= data.size() && (n < 0 || static_cast<int>(v.size()) < n); at += 4) {
    uint32_t u = uint8_t(data[at]) | uint32_t(uint8_t(data[at + 1])) << 8 | uint32_t(uint8_t(data[at + 2])) << 16 |
                 uint32_t(uint8_t(data[at + 3])) << 24;
    v.push_back(static_cast<int32_t>(u));
  }
  return v;
}

}  // namespace gdtjob
