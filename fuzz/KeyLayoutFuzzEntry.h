#pragma once
// One fuzz input through the keyboard layout reader: the bytes are a layout file.
#include <cstddef>
#include <cstdint>

int FuzzKeyLayout(const uint8_t *data, size_t size);
