#pragma once
// One fuzz input through the receive path of the packet layer. The first byte
// chooses how the rest is cut into chunks and spread over the channels, so
// reassembly is exercised as much as parsing.
#include <cstddef>
#include <cstdint>

int FuzzWEBPacketReceive(const uint8_t *data, size_t size);

/// The input as the plaintext of one well-framed, well-encrypted frame, so the
/// header, length and inflation checks behind the cipher get fuzzed too.
int FuzzWEBPacketPlaintext(const uint8_t *data, size_t size);
