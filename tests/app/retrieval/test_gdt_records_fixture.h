// Records as servers send them beside the plain Steim-2 ones: FLOAT32 and
// FLOAT64 records packed by libmseed, and header patches for records
// without samples or with a wrong last-sample constant; readers of float
// samples from CSS data files and, through libmseed, from Mini-SEED files.
#pragma once

#include "test_gdt_seed_fixture.h"

#include <libmseed.h>

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recfix {

// 512-byte big-endian FLOAT32 (float) or FLOAT64 (double) records of the
// samples, the first starting at start.
template <typename T>
std::vector<std::string> floatRecords(const sljob::Stream& s, double start, const std::vector<T>& samples)
{
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "float or double");
  return sljob::packRecords(s, start, samples, sizeof(T) == 4 ? 'f' : 'd', sizeof(T) == 4 ? DE_FLOAT32 : DE_FLOAT64);
}

// Values no integer type holds: fractions, both signs, a wide range.
template <typename T>
std::vector<T> wave(int n, T scale)
{
  std::vector<T> v;
  for (int i = 0; i < n; ++i)
    v.push_back(static_cast<T>(std::sin(i * 0.37) * scale + 0.25 * (i % 3)));
  return v;
}

inline void putBe16(std::string& r, int at, unsigned v)
{
  r[at] = static_cast<char>(v >> 8);
  r[at + 1] = static_cast<char>(v);
}

inline void putBe32(std::string& r, int at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    r[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

inline unsigned be16(const std::string& r, int at)
{
  return static_cast<unsigned>(static_cast<uint8_t>(r[at]) << 8 | static_cast<uint8_t>(r[at + 1]));
}

// A copy of a big-endian record that announces no samples, starting at t
// (whole 0.1 ms) with another sequence number.
inline std::string emptyAt(std::string r, double t, const char* seq)
{
  r.replace(0, 6, seq);
  putBe16(r, 30, 0);
  const int64_t tenths = std::llround(t * 10000.0);
  const int64_t secs = tenths / 10000;
  int64_t days = secs / 86400;
  const int64_t rest = secs % 86400;
  int year = 1970;
  for (;;) {
    const int len = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    if (days < len)
      break;
    days -= len;
    ++year;
  }
  putBe16(r, 20, static_cast<unsigned>(year));
  putBe16(r, 22, static_cast<unsigned>(days + 1));
  r[24] = static_cast<char>(rest / 3600);
  r[25] = static_cast<char>(rest / 60 % 60);
  r[26] = static_cast<char>(rest % 60);
  putBe16(r, 28, static_cast<unsigned>(tenths % 10000));
  // No data behind a count of 0.
  const size_t data = be16(r, 44);
  if (data > 0 && data < r.size())
    r.replace(data, r.size() - data, r.size() - data, '\0');
  return r;
}

// The same record with its reverse integration constant (Xn) changed.
inline std::string wrongXn(std::string r)
{
  const int data = static_cast<int>(be16(r, 44));
  putBe32(r, data + 8, 0x7654321u);
  return r;
}

// Little-endian values of a CSS data file, n of them from byte offset foff.
template <typename T>
std::vector<T> leValues(const QByteArray& data, int foff = 0, int n = -1)
{
  std::vector<T> v;
  for (int at = foff; at + static_cast<int>(sizeof(T)) <= data.size() && (n < 0 || static_cast<int>(v.size()) < n);
       at += static_cast<int>(sizeof(T))) {
    T x;
    std::memcpy(&x, data.constData() + at, sizeof(T));  // the test host is little-endian
    v.push_back(x);
  }
  return v;
}

// The samples of Mini-SEED records of type 'f' or 'd' as libmseed's reader
// decodes them.
template <typename T>
std::vector<T> mseedValues(const std::string& bytes)
{
  std::vector<T> out;
  const char want = sizeof(T) == 4 ? 'f' : 'd';
  for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
    MSRecord* msr = nullptr;
    std::string rec = bytes.substr(at, 512);
    if (msr_parse(&rec[0], 512, &msr, 512, 1, 0) == MS_NOERROR && msr->sampletype == want) {
      const T* s = static_cast<const T*>(msr->datasamples);
      out.insert(out.end(), s, s + msr->numsamples);
    }
    msr_free(&msr);
  }
  return out;
}

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

inline std::string joined(const std::vector<std::string>& recs)
{
  std::string s;
  for (const std::string& r : recs)
    s += r;
  return s;
}

}  // namespace recfix
