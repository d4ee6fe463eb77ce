// libFuzzer driver for the Puloon dispensers' receive path.
#include "PuloonRepliesFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzPuloonReplies(data, size); }
