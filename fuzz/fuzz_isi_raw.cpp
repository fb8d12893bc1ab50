// Raw packets read from outside: the tagged form, then everything that
// looks into the payload it accepted.
#include "isi/isi.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ISI_RAW_PACKET raw;
    isiInitRawPacket(&raw, NULL, 0);
    if (!isiUnpackRawPacket(data, size, &raw))
        return 0;
    if (raw.len > 0 && (raw.payload < data || raw.payload + raw.len > data + size))
        __builtin_trap();

    char text[ISI_LONG_STRLEN];
    isiRawHeaderString(&raw, text);

    // The payload as every kind of datum the name and header readers know.
    static const UINT8 kTypes[] = {ISI_TYPE_IDA5, ISI_TYPE_IDA8, ISI_TYPE_IDA10, ISI_TYPE_MSEED, raw.desc.type};
    IDA ida;
    idaInitHandle(&ida);
    ida.rev.value = 5;
    ISI_MSEED_EXTRAS extras;
    memset(&extras, 0, sizeof extras);
    for (UINT8 type : kTypes) {
        ISI_RAW_PACKET probe = raw;
        probe.desc.type = type;
        ISI_STREAM_NAME name;
        isiRawPacketStreamName(&name, &probe, &ida);
        if (isiToMseed(&probe, &extras))
            isiRawHeaderString(&probe, text);
    }
    idaClearHandle(&ida);

    // Expanding into a bounded buffer never writes past it.
    static UINT8 out[65536];
    ISI_RAW_PACKET copy = raw;
    isiDecompressRawPacket(&copy, out, sizeof out);
    if (copy.len > sizeof out)
        __builtin_trap();
    return 0;
}
