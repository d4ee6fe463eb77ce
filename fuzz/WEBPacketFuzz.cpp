// libFuzzer driver for the receive path of the packet layer.
#include "WEBPacketFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzWEBPacketReceive(data, size); }
