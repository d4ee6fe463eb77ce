#pragma once
// One fuzz input as the updater's settings file, through the updater's reader.
#include <cstddef>
#include <cstdint>

int FuzzUpdaterIni(const uint8_t *data, size_t size);
