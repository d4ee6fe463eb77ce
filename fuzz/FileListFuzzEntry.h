#pragma once
// One fuzz input as a server file list ("gamelauncher.ini"): the names the
// folder mirror would fetch and the digest the checks would compare.
#include <cstddef>
#include <cstdint>

int FuzzFileList(const uint8_t *data, size_t size);
