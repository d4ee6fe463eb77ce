#pragma once
// One fuzz input through the ccTalk unpacker and the MD100 reply parsers.
// The first byte is the header of the request being answered and the
// device's last event counter; the rest is the byte stream from the line,
// cut into frames as the link cuts it. Every frame found must pack back into
// the bytes it came from, and its data goes through every reply parser.
#include <cstddef>
#include <cstdint>

int FuzzccTalk(const uint8_t *data, size_t size);
