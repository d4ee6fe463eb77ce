// libFuzzer driver for the eSSP unpacker and the poll-reply and setup parsers.
#include "SSPFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzSSP(data, size); }
