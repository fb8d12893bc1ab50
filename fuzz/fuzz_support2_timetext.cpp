// Stream times from a server's list, and whatever time they or a wire
// double give, through every time text.
#include "settings/timetext.h"

#include <cstdint>
#include <cstring>

static void allTexts(double t)
{
  for (int kind = -1; kind <= 5; ++kind)
    for (int part = 0; part <= 2; ++part)
      TimeToString(t, kind, part);
  TimeToStringAm(t);
  getSeedTime(t);
  int y, mo, d, h, mi, s, ms;
  epochtoparts(t, &y, &mo, &d, &h, &mi, &s, &ms);
  wfddbl(t, 17, 5);
  wfddbl(t, 11, 7);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  allTexts(StringToTime(text));
  if (size >= sizeof(double)) {
    double t;
    std::memcpy(&t, data, sizeof t);
    allTexts(t);
  }
  return 0;
}
