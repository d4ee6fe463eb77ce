#pragma once
// One fuzz input through the eSSP receive path: the unpacker on the bytes as
// the serial link would hold them, the encrypted packet's checks on a block
// the input supplies in the clear, and the poll-reply and setup parsers on
// reply data. The first byte chooses:
//   0  wire bytes, unpacked as they arrive in pieces (the rest of the input)
//   1  a decrypted reply block: encrypted here under a known key, framed and
//      unpacked, its inner CRC made right so the length and count checks are reached
//   2  poll-reply data and setup-reply data
#include <cstddef>
#include <cstdint>

int FuzzSSP(const uint8_t *data, size_t size);
