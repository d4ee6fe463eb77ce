// libFuzzer driver for the reply parsers and the reply-to-event table.
#include "ServerRepliesFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzServerReplies(data, size); }
