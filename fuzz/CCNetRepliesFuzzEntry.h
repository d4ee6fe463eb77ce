#pragma once
// One fuzz input through the CCNET receive path: the framer that cuts the
// validator's byte stream into frames, and the decoding of what a frame
// carries (poll state names, bill table entries). The first byte chooses how
// the rest arrives: bits 0-5 the size of each read (0: one read), bits 6-7
// how long the line is quiet before each read (0, 5, 50 or 150 ms), so the
// age limit of a begun frame is reached as well.
#include <cstddef>
#include <cstdint>

int FuzzCCNetReplies(const uint8_t *data, size_t size);
