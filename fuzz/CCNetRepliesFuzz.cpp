// libFuzzer driver for the CCNET receive path.
#include "CCNetRepliesFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzCCNetReplies(data, size); }
