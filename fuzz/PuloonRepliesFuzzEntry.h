#pragma once
// One fuzz input through a Puloon dispenser's receive path: the acknowledge,
// the reply frame check of PuloonProtocol and the model's reading of the
// reply's fields (counts, error and status bytes), on a real driver object
// whose port is never opened. Input: byte 0 the model (bits 0-1 mod 3:
// LCDM1000, LCDM2000, ECDM200; bit 2 short answers, bit 3 exit-sensor protection),
// byte 1 the request outstanding (mod 7), bytes 2-3 its counts, byte 4 the
// size of each read (0: one read); the rest is what the device sends.
#include <cstddef>
#include <cstdint>

int FuzzPuloonReplies(const uint8_t *data, size_t size);
