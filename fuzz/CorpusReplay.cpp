/*
 * Runs stored inputs through a fuzz entry, or has the caller's seed maker write a fresh set,
 * depending on the arguments. The entry's return value is not looked at: a bad input shows itself
 * by ending the process, as a trap does, so reaching exit code 0 means that the inputs were read
 * and survived.
 */
#include "CorpusReplay.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

bool WriteSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile f(QDir(folder).filePath(name));
    // A short write counts as a failure too.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool WriteSeeds(const QString &folder, const TSeeds &seeds)
{
    for (const auto &[name, bytes] : seeds)
        if (!WriteSeed(folder, name, bytes))
            return false;
    return true;
}

int ReplayCorpusMain(int argc, char **argv, TFuzzEntry entry, TSeedMaker makeSeeds)
{
    if (argc == 3 && QByteArray(argv[1]) == "--make-seeds") {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        return makeSeeds(folder) ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>... | --make-seeds <folder>\n", argv[0]);
        return 2;
    }
    long long replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        // A missing folder also lists as empty, so a mistyped path fails instead of passing with
        // nothing replayed.
        if (files.isEmpty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray data = f.readAll();
            entry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            ++replayed;
        }
    }
    std::printf("%lld inputs replayed\n", replayed);
    return 0;
}
