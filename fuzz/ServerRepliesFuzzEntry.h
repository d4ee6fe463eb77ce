#pragma once
// One fuzz input through the reply parsers and the reply-to-event table. The
// first two bytes (little-endian) are the reply type, the rest its body.
#include <cstddef>
#include <cstdint>

int FuzzServerReplies(const uint8_t *data, size_t size);
