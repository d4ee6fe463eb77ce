// libFuzzer driver for the server file lists.
#include "FileListFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzFileList(data, size); }
