#pragma once
// The shared main of a corpus replay: every file of the corpus folders goes
// through the fuzz entry in a normal build, so the corpus stays a regression
// test without libFuzzer.
//   <replay> <corpus folder>...
//   <replay> --make-seeds <folder>   writes the seeds afresh
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using TFuzzEntry = int (*)(const uint8_t *data, size_t size);
/// Writes the seed files into the folder; false when one cannot be written.
using TSeedMaker = bool (*)(const QString &folder);

int ReplayCorpusMain(int argc, char **argv, TFuzzEntry entry, TSeedMaker makeSeeds);
/// Writes one seed file.
bool WriteSeed(const QString &folder, const QString &name, const QByteArray &bytes);
/// Named seeds, written in one go.
using TSeeds = std::vector<std::pair<QString, QByteArray>>;
bool WriteSeeds(const QString &folder, const TSeeds &seeds);
