// Packet intake: opening the data file, converting the samples to the output
// type and byte order, writing them, and the segment bookkeeping.
#include "wfdiscwriter.h"

#include "datafile.h"
#include "seedlink/seedlink.h"
#include "support/formatsettings.h"
#include "util/util.h"
#include "xfer/xfer.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// NaN gives 0 and values beyond the target type its nearest bound; the rest
// is truncated toward zero.
template <typename Out, typename In>
Out truncClamp(In v)
{
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v))
    return 0;
  // The test is >= because the bound itself may round up: the int32 maximum 2147483647 becomes
  // 2147483648 as a float, a value that no longer fits the type.
  if (v >= In(std::numeric_limits<Out>::max()))
    return std::numeric_limits<Out>::max();
  if (v <= In(std::numeric_limits<Out>::min()))
    return std::numeric_limits<Out>::min();
  // Only values strictly between the bounds get here, so the cast is defined: -3.7 gives -3.
  return Out(v);
}

template <typename Out, typename In>
Out convertSample(In v)
{
  // The branch is chosen at compile time. For int16 output the input type matters: the float 70000
  // is clamped to 32767, while the int32 70000 keeps its low 16 bits and gives 4464.
  if constexpr (std::is_floating_point<Out>::value)
    return Out(v);
  else if constexpr (std::is_floating_point<In>::value)
    return truncClamp<Out>(v);
  else if constexpr (sizeof(Out) == 2)
    // Integers keep their low 16 bits, as a plain int16 conversion does.
    return qint16(quint16(quint32(qint32(v)) & 0xffffu));
  else
    return Out(v);
}

template <typename Out, typename In>
void convertAll(const void* src, qint64 n, Out* dst)
{
  const char* p = static_cast<const char*>(src);
  for (qint64 i = 0; i < n; ++i) {
    In v;
    // Copied bytewise, as src need not be aligned for In. The value is read as this machine holds
    // it, so a change of type relies on samples in host order.
    std::memcpy(&v, p + i * qint64(sizeof(In)), sizeof(In));
    dst[i] = convertSample<Out>(v);
  }
}

template <typename Out>
void convertFrom(int kind, const void* src, qint64 n, Out* dst)
{
  // The kind numbers are those WriteData1() works out; 3, float64, falls to the default.
  switch (kind) {
  case 0: convertAll<Out, qint32>(src, n, dst); break;
  case 1: convertAll<Out, float>(src, n, dst); break;
  case 2: convertAll<Out, qint16>(src, n, dst); break;
  default: convertAll<Out, double>(src, n, dst); break;
  }
}

template <typename T>
T* grown(std::vector<T>& buffer, qint64 n)
{
  // Growing may move the buffer, so pointers from earlier calls end here. Its size is that of the
  // largest packet so far, so callers must go by n.
  if (qint64(buffer.size()) < n)
    buffer.resize(size_t(n));
  return buffer.data();
}

void swapSamples(void* data, qint64 n, int size)
{
  // The swap is done in place and goes by width alone, so floats are swapped as plain words. Other
  // widths are left as they are.
  if (size == 2)
    utilSwapUINT16(data, long(n));
  else if (size == 4)
    utilSwapUINT32(data, long(n));
  else if (size == 8)
    utilSwapUINT64(data, long(n));
}

// A text line per sample; '.' is the decimal point in every locale.
QByteArray asciiLines(int kind, const void* src, qint64 n)
{
  QByteArray text;
  // Twelve bytes a sample is only a first guess, and longer text still grows. The cap of 16 MiB
  // also keeps the cast to int in range.
  text.reserve(int(qMin<qint64>(n * 12, 1 << 24)));
  const char* p = static_cast<const char*>(src);
  for (qint64 i = 0; i < n; ++i) {
    if (kind == 0) {
      qint32 v;
      std::memcpy(&v, p + i * 4, 4);
      text += QByteArray::number(v);
    } else if (kind == 2) {
      qint16 v;
      std::memcpy(&v, p + i * 2, 2);
      text += QByteArray::number(v);
    } else {
      double v;
      if (kind == 1) {
        float f;
        std::memcpy(&f, p + i * 4, 4);
        v = f;
      } else {
        std::memcpy(&v, p + i * 8, 8);
      }
      text += stdfmt.toString(v, 8).toLatin1().replace(',', '.');
    }
    text += '\n';
  }
  return text;
}

qint64 epochMicroseconds(double t)
{
  // The limit keeps the product within 64 bits: 9.0e12 seconds make 9.0e18 microseconds, just
  // below the maximum of about 9.22e18.
  if (!std::isfinite(t) || std::fabs(t) > 9.0e12)
    return 0;
  return qint64(1e6 * t);
}

qint64 julianDate(double t)
{
  INT32 year = 0, doy = 0;
  util_tsplit(t, &year, &doy, nullptr, nullptr, nullptr, nullptr);
  // Year 2024, day 32 gives 2024032.
  return qint64(year) * 1000 + doy;
}

} // namespace

qint64 QWfdiscWriter::WriteData(int dsz, unsigned order, int isint, SLMSrecord_s* rec,
                                qint64 nbytes, bool newseg, QString& err)
{
  // Only this form can carry a raw record. It has no fix counter to pass, and needs none: with rec
  // set, WriteData1() does not pack, so fixSteim2() is not reached.
  return WriteData1(dsz, order, isint, nullptr, nullptr, rec, nbytes, nullptr, newseg, err);
}

qint64 QWfdiscWriter::WriteData(int dsz, unsigned order, int isint, xfer_packet* pkt,
                                qint64* fixcount, bool newseg, QString& err)
{
  return WriteData1(dsz, order, isint, nullptr, pkt, nullptr, 0, fixcount, newseg, err);
}

qint64 QWfdiscWriter::WriteData(int dsz, unsigned order, int isint, ISI_GENERIC_TS* ts,
                                qint64* fixcount, bool newseg, QString& err)
{
  return WriteData1(dsz, order, isint, ts, nullptr, nullptr, 0, fixcount, newseg, err);
}

qint64 QWfdiscWriter::writeBlock(const char* data, qint64 len, QString& err)
{
  QFile* f = *fl;
  errno = 0;
  const qint64 written = f->write(data, len);
  // A short write counts as a failure. Success may mean only that the file's buffer took the
  // bytes; flushData() tells whether they could be written out.
  if (written != len) {
    err = writeError(f->fileName(), WriteFailureReason(f, errno));
    return -1;
  }
  return len;
}

bool QWfdiscWriter::flushData(QString& err)
{
  // Works on the shared file as well as on the writer's own, and succeeds when no file has been
  // opened yet.
  return FlushDataFile(*fl, err);
}

qint64 QWfdiscWriter::WriteData1(int dsz, unsigned order, int isint, ISI_GENERIC_TS* ts,
                                 xfer_packet* pkt, SLMSrecord_s* rec, qint64 nbytes,
                                 qint64* fixcount, bool newseg, QString& err)
{
  // The overloads pass one source each. From here the data is located, converted, packed if need
  // be and written, and the segment is updated last, so a packet that fails is not counted in wfd.
  if (!ts && !pkt && !rec) {
    err = msg("No packet given", "Пакет не передан");
    return -1;
  }
  if (!*fl) {
    const QString name = wfd_fname();
    if (name.isEmpty()) {
      err = msg("Refused data file name ", "Недопустимое имя файла данных ") + QLatin1Char('"')
            + wfd.dfile + QLatin1Char('"');
      return -1;
    }
    // Buffered: one write() per record would dominate a retrieval. The
    // buffer belongs to the file, so writers sharing one file keep their
    // order; flushData() empties it, checked, wherever the bytes must be on
    // disk. An existing file is written from its start, not truncated.
    QFile* f = new DataFile(name);
    // Read access is needed too: for database output storeSegmentKVR() reads the samples back from
    // this file.
    if (!f->open(QIODevice::ReadWrite)) {
      delete f;
      err = msg("Couldn't open file ", "Не удалось открыть на запись файл ") + name
            + msg(" for writting", "");
      return -1;
    }
    *fl = f;
  }
  // Records that come as SLMSrecord_s are not packed again, even for Mini-SEED output.
  const bool packMode = destination == 2 && !rec;

  qint64 n;
  const void* data;
  if (ts) {
    n = ts->hdr.nsamp;
    data = ts->data;
  } else if (pkt) {
    n = pkt->nsamp;
    data = pkt->data;
  } else {
    n = rec->sample_count;
    data = rec->samples;
  }
  if (n < 0)
    n = 0;

  const char* out = nullptr;
  qint64 bytes = 0;
  QByteArray text;
  // Raw bytes go out untouched: sample size, byte order and count are not checked, though the
  // count still enters the segment bookkeeping below.
  if (nbytes != 0) {
    if (nbytes < 0 || !data) {
      err = msg("Packet's raw record is missing", "Нет исходной записи пакета");
      return -1;
    }
    out = static_cast<const char*>(data);
    bytes = nbytes;
  } else {
    if (dsz != 4 && dsz != 2 && dsz != 8) {
      err = msg("Packet's datatype (dsz=", "Тип данных пакета (dsz=") + QString::number(dsz)
            + msg(" not supported", ") не поддерживается");
      return -1;
    }
    // A header must not make us read past the samples it came with.
    const qint64 have = ts ? qint64(ts->hdr.nbytes) / dsz
                           : pkt ? qint64(XFER_MAXSAMP) : std::numeric_limits<qint64>::max();
    // With 402 bytes and dsz 4, have is 100, so a count of 101 is refused. A record brings no size
    // to compare with, so for it only missing data is caught.
    if (n > have || (n > 0 && !data)) {
      err = msg("Packet's sample count (", "Число отсчётов пакета (") + QString::number(n)
            + msg(") exceeds its data", ") больше, чем в нём данных");
      return -1;
    }
    // Input kind: 0 int32, 1 float32, 2 int16, 3 float64.
    const int kind = dsz == 2 ? 2 : dsz == 8 ? 3 : isint ? 0 : 1;
    // The codes are the same as for kind, so the two can be compared directly; -1 stands for text.
    const int outkind = outsize == 12 ? -1
                        : outsize == 2 ? 2
                        : outsize == 8 ? 3
                        : outisint     ? 0
                                       : 1;
    if (outkind < 0) {
      text = asciiLines(kind, data, n);
      out = text.constData();
      bytes = text.size();
    } else if (n > 0) {
      bytes = n * outsize;
      // Packing clamps samples in place: never in the caller's packet.
      const bool mustCopy = packMode && fixst2;
      // Nothing to change, so the packet's own memory is written without a copy.
      if (kind == outkind && order == outorder && !mustCopy) {
        out = static_cast<const char*>(data);
      } else {
        void* buf;
        switch (outkind) {
        case 0: buf = grown(newi32, n); convertFrom(kind, data, n, static_cast<qint32*>(buf)); break;
        case 1: buf = grown(newf32, n); convertFrom(kind, data, n, static_cast<float*>(buf)); break;
        case 2: buf = grown(newi16, n); convertFrom(kind, data, n, static_cast<qint16*>(buf)); break;
        default: buf = grown(newf64, n); convertFrom(kind, data, n, static_cast<double*>(buf)); break;
        }
        // The swap follows the conversion, so it works on output samples and takes their width,
        // not dsz.
        if (order != outorder)
          swapSamples(buf, n, outsize);
        out = static_cast<const char*>(buf);
      }
    }
    if (packMode) {
      // SetDestination(2) fixed the output to host-order int32, so the cast fits. Without fixst2
      // this may still be the caller's packet and must not be changed.
      qint32* samples = const_cast<qint32*>(reinterpret_cast<const qint32*>(out));
      if (fixst2)
        fixSteim2(samples, n, newseg, fixcount);
      const double start = ts ? ts->hdr.tofs.value : pkt->beg;
      const int made = msr_pack_here(msr, samples, int(n), epochMicroseconds(start), newseg, err);
      if (made < 0) {
        minmaxl32(samples, n, err);
        return -1;
      }
      out = packed.constData();
      // When no record was finished the samples wait in pending and 0 bytes are written, yet they
      // count towards the segment below.
      bytes = made > 0 ? packed.size() : 0;
    }
  }

  if (bytes > 0) {
    if (writeBlock(out, bytes, err) < 0)
      return -1;
    // Cleared only after the write, because out points into packed.
    if (packMode)
      packed.clear();
  }

  // Segment bookkeeping; XFER packets leave it to their thread, and a
  // record without samples (kept in Mini-SEED output as it came) says
  // nothing about the segment.
  if (!pkt && !(rec && n == 0)) {
    const double start = ts ? ts->hdr.tofs.value : sl_msr_depochstime(rec);
    // A time within a microsecond of zero means the segment has no start yet.
    if (wfd.time > -1e-6 && wfd.time < 1e-6) {
      wfd.time = start;
      wfd.jdate = julianDate(start);
    } else if (rec && start < wfd.time) {
      // A record that starts before the segment moves the segment's start back.
      wfd.time = start;
    }
    wfd.nsamp += n;
    // The end is the time of the last sample, not one interval after it: 100 samples at 20 per
    // second end 4.95 s after the start. It follows from the total count, so it holds only while
    // the segment has no gaps.
    wfd.endtime = wfd.samprate > 0.0 ? wfd.time + double(wfd.nsamp - 1) / wfd.samprate : wfd.time;
  }
  err.clear();
  return bytes;
}
