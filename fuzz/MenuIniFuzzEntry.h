#pragma once
// One fuzz input through the menu.ini reader: the bytes are a menu.ini file,
// read for both menus.
#include <cstddef>
#include <cstdint>

int FuzzMenuIni(const uint8_t *data, size_t size);
