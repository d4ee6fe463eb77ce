// libFuzzer driver for the keyboard layout reader.
#include "KeyLayoutFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzKeyLayout(data, size); }
