// libFuzzer driver for the menu.ini reader.
#include "MenuIniFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzMenuIni(data, size); }
