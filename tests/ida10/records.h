// Byte fixtures for the IDA record tests: a record buffer with big-endian
// setters at fixed offsets, and IDA10 headers of the subformats the tests use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

struct Record {
    std::vector<uint8_t> b;

    explicit Record(size_t n = 1024) : b(n, 0) {}
    Record &u8(size_t at, uint8_t v)
    {
        b.at(at) = v;
        return *this;
    }
    Record &u16(size_t at, uint16_t v)
    {
        return u8(at, static_cast<uint8_t>(v >> 8)).u8(at + 1, static_cast<uint8_t>(v));
    }
    Record &u32(size_t at, uint32_t v)
    {
        return u16(at, static_cast<uint16_t>(v >> 16)).u16(at + 2, static_cast<uint16_t>(v));
    }
    Record &u64(size_t at, uint64_t v)
    {
        return u32(at, static_cast<uint32_t>(v >> 32)).u32(at + 4, static_cast<uint32_t>(v));
    }
    Record &text(size_t at, const std::string &s)
    {
        b.at(at + s.size() - 1);  // bounds
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
    const uint8_t *data() const { return b.data(); }
    uint8_t *data() { return b.data(); }
};

// A SAN time tag at offset at.
inline void sanTag(Record &r, size_t at, uint32_t ext, uint32_t sec, uint16_t msc, uint16_t status, uint16_t phase)
{
    r.u32(at, ext).u32(at + 4, sec).u16(at + 8, msc).u16(at + 10, status).u16(at + 12, 0).u16(at + 14, phase);
}

// The start of an IDA10 record: type, 10 and the subformat.
inline Record ida10(const char *type, uint8_t subformat, size_t size = 1024)
{
    Record r(size);
    r.u8(0, static_cast<uint8_t>(type[0])).u8(1, static_cast<uint8_t>(type[1])).u8(2, 10).u8(3, subformat);
    return r;
}

// TS fields after the common header.
inline void tsFields(Record &r, const std::string &cname, uint8_t format, uint16_t nsamp, int16_t f, int16_t m)
{
    r.text(50, cname.substr(0, 6));
    r.u8(56, format).u8(57, 1).u16(58, nsamp).u16(60, static_cast<uint16_t>(f)).u16(62, static_cast<uint16_t>(m));
}

// A subformat-1 TS record of n 32-bit samples (big-endian after 64 bytes).
inline Record ts32(const std::vector<int32_t> &samples, int16_t f = 40, int16_t m = 1)
{
    uint16_t n = static_cast<uint16_t>(samples.size());
    Record r = ida10("TS", 1, 64 + 4 * samples.size());
    r.u16(4, 0x00ab);
    sanTag(r, 6, 100, 100, 0, 0x0018, 0);
    r.u16(48, static_cast<uint16_t>(14 + 4 * samples.size()));
    tsFields(r, "bhz00", 0x00, n, f, m);
    for (size_t i = 0; i < samples.size(); i++)
        r.u32(64 + 4 * i, static_cast<uint32_t>(samples[i]));
    return r;
}

}  // namespace fixture
