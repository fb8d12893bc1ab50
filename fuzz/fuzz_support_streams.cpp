// The record-stream field readers over arbitrary bytes: byte and text
// fields in both forms, one after the other until the stream runs out, and
// a counted code-page string. Needs no application object.
#include "support/codepagetext.h"

#include <QByteArray>
#include <QDataStream>
#include <QTextCodec>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QDataStream in(bytes);
    for (int field = 0;; ++field) {
        bool ok;
        if (field % 3 == 0) {
            QByteArray got;
            ok = readbtastream(&in, got);
            if (ok && got.size() > static_cast<int>(size))
                __builtin_trap();
        } else {
            QString got;
            ok = readstrstream(&in, got, field % 3 == 1);
        }
        if (!ok)
            break;
    }

    char counted[256];
    memset(counted, 0, sizeof counted);
    memcpy(counted, data, size < sizeof counted ? size : sizeof counted);
    static QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
    dchars2u(counted, cp1251);
    return 0;
}
