// libFuzzer drivers for the packet layer: the receive path as bytes arrive
// (webpacket_fuzz) and the checks behind the cipher (webpacket_plain_fuzz).
#include "WEBPacketFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#ifdef TERVANE_FUZZ_PLAINTEXT
    return FuzzWEBPacketPlaintext(data, size);
#else
    return FuzzWEBPacketReceive(data, size);
#endif
}
