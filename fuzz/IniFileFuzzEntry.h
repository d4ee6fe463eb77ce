#pragma once
// One fuzz input as an INI file: the in-memory reader (every section, key and
// value read in every form) and the kiosk's whole settings load on top of it,
// whose range errors are the only way it may refuse a file.
#include <cstddef>
#include <cstdint>

int FuzzIniFile(const uint8_t *data, size_t size);
