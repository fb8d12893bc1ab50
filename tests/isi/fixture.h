// Byte fixtures written as hexadecimal text, shared by the ISI tests.
#ifndef TESTS_ISI_FIXTURE_H
#define TESTS_ISI_FIXTURE_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

// "41 42 0a" -> {0x41, 0x42, 0x0a}; blanks and line breaks are ignored.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\n')
            continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back((uint8_t) strtoul(digits.c_str(), nullptr, 16));
            digits.clear();
        }
    }
    return out;
}

#endif
