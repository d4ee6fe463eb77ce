// libFuzzer driver for the updater's settings file.
#include "UpdaterIniFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzUpdaterIni(data, size); }
