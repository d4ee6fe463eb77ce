// libFuzzer driver for INI files and the kiosk's settings load.
#include "IniFileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzIniFile(data, size); }
