#include "CorpusReplay.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

int WriteSeeds(const QString &folder, const TSeeds &seeds)
{
    QDir().mkpath(folder);
    for (const auto &[name, data] : seeds) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), qPrintable(folder));
    return 0;
}

} // namespace

int RunCorpusReplay(int argc, char **argv, TFuzzEntry entry, const std::function<TSeeds()> &seeds)
{
    if (argc == 3 && QByteArray(argv[1]) == "--make-seeds")
        return WriteSeeds(QString::fromLocal8Bit(argv[2]), seeds());
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>... | --make-seeds <folder>\n", argv[0]);
        return 2;
    }
    long long replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
                return 1;
            }
            const QByteArray data = f.readAll();
            entry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            ++replayed;
        }
    }
    std::printf("%lld inputs replayed\n", replayed);
    return 0;
}
