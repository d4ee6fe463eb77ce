// libFuzzer driver for the ccTalk unpacker and the MD100 reply parsers.
#include "ccTalkFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzccTalk(data, size); }
