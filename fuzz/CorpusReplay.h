#pragma once
// The main of a replay program: every file of each corpus folder through the
// fuzz entry in a normal build, so a corpus stays a regression test without
// libFuzzer; or, with --make-seeds, the seeds written afresh.
//   <program> <corpus folder>...
//   <program> --make-seeds <folder>
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

using TFuzzEntry = int (*)(const uint8_t *data, size_t size);
/// Named seeds for --make-seeds.
using TSeeds = std::vector<std::pair<QString, QByteArray>>;

int RunCorpusReplay(int argc, char **argv, TFuzzEntry entry, const std::function<TSeeds()> &seeds);
