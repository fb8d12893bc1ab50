/*
 * Translates between a sample format and its two-character datatype code. The codes table serves
 * the first two overloads, one searching it by format and the other by code. The third does not
 * consult the table but chooses from the krsets settings, so a new format has to be added in both
 * places.
 */
#include "cssio.h"

#include "settings/krsets.h"

#include <cstring>

namespace {

struct DatatypeCode {
  const char* code;
  int size;
  unsigned order;
  int isint;
};

const unsigned littleWord = 0x10325476;
const unsigned bigWord = 0x76543210;

const DatatypeCode codes[] = {
    {"i4", 4, littleWord, 1}, {"s4", 4, bigWord, 1}, {"i2", 2, littleWord, 1},
    {"s2", 2, bigWord, 1},    {"f8", 8, littleWord, 0}, {"t8", 8, bigWord, 0},
    {"f4", 4, littleWord, 0}, {"t4", 4, bigWord, 0},  {"a0", 12, littleWord, 0},
};

} // namespace

const char* cssio_datatype_kr(int size, unsigned order, int isint)
{
  // Tested before the search because the table lists "a0" with one byte order and flag only; that
  // row is there for the inverse.
  if (size == 12)
    return "a0";
  const unsigned word = order == bigWord ? bigWord : littleWord;
  for (const DatatypeCode& c : codes)
    if (c.size == size && c.order == word && c.isint == isint)
      return c.code;
  return "-";
}

bool cssio_datatype_kr(const char* code, int& size, unsigned& order, int& isint)
{
  if (!code)
    return false;
  for (const DatatypeCode& c : codes)
    if (std::strcmp(c.code, code) == 0) {
      size = c.size;
      order = c.order;
      isint = c.isint;
      return true;
    }
  return false;
}

void cssio_datatype_kr(char* buf)
{
  const bool big = krsets.outputbyteorder != 0;
  const char* code;
  switch (krsets.wfdfmt) {
  case 0: code = big ? "s4" : "i4"; break;
  case 1: code = big ? "s2" : "i2"; break;
  case 2: code = big ? "t8" : "f8"; break;
  case 4: code = "a0"; break;
  default: code = big ? "t4" : "f4"; break;
  }
  buf[0] = code[0];
  buf[1] = code[1];
}
