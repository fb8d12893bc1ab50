// The day-first date readers over arbitrary text: whatever they accept
// comes back as a date-time or a text of the fixed form.
#include "support/datetext.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QDateTime def(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    for (bool utc : {false, true}) {
        bool error = false;
        const QDateTime got = strtodatetime2(text, &error, def, utc);
        if (error && got != def)
            __builtin_trap();
        const QString fixed = correctdate(text, utc);
        if (!fixed.isEmpty() && fixed.size() < 19)
            __builtin_trap();
    }
    return 0;
}
