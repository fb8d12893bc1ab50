// The seeds a randomized damage test runs. KORBLIN_SEEDS=FIRST:COUNT (as
// scripts/soak sets it) names a range of fresh ones; without it a test runs
// its own list: 1 to count, then the seeds that once failed, mended since.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace seeds {

// False when text is not FIRST:COUNT with a positive COUNT.
inline bool parseRange(const char *text, uint32_t &first, uint32_t &count)
{
    if (!text)
        return false;
    char *end = nullptr;
    const unsigned long f = std::strtoul(text, &end, 10);
    if (end == text || *end != ':')
        return false;
    const char *c = end + 1;
    const unsigned long n = std::strtoul(c, &end, 10);
    if (end == c || *end != '\0' || n == 0 || f > 0xffffffffUL || n > 0xffffffffUL - f)
        return false;
    first = static_cast<uint32_t>(f);
    count = static_cast<uint32_t>(n);
    return true;
}

// The seeds of this run: the range of KORBLIN_SEEDS when it is set (a
// malformed value runs none, so that a soak never passes on a typo), else
// 1 to count and then the listed ones.
inline std::vector<uint32_t> chosen(uint32_t count, std::initializer_list<uint32_t> listed)
{
    std::vector<uint32_t> v;
    const char *env = std::getenv("KORBLIN_SEEDS");
    if (env && *env) {
        uint32_t first = 0, n = 0;
        if (parseRange(env, first, n))
            for (uint32_t i = 0; i < n; ++i)
                v.push_back(first + i);
        return v;
    }
    for (uint32_t s = 1; s <= count; ++s)
        v.push_back(s);
    v.insert(v.end(), listed.begin(), listed.end());
    return v;
}

// True when KORBLIN_SEEDS is set but names no range: the test fails then.
inline bool malformed()
{
    const char *env = std::getenv("KORBLIN_SEEDS");
    uint32_t first = 0, n = 0;
    return env && *env && !parseRange(env, first, n);
}

}  // namespace seeds
