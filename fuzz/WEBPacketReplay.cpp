// Replays every file of the fuzz corpus through the same entry function in a
// normal build, so the corpus stays a regression test without libFuzzer.
//   webpacket_replay <corpus folder>
//   webpacket_replay --make-seeds <folder>   writes the seed frames afresh
#include "WEBPacketFuzzEntry.h"

#include "WEBPacket.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

int MakeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    // Frames as the server side sends them, under the first default key.
    TWEBPacket server(4, 1, TLinkSecrets::Defaults());
    QList<QByteArray> frames;
    server.OnSend = [&](TWEBPacket *, const QByteArray &f, qint32, qint32, quint8, const QByteArray &, quint16, int) {
        frames.append(f);
    };
    server.Send(0, QByteArray(339, '\1'), 1, 1);
    server.Send(14, QByteArray(18, '\7'), 0, 0);
    QByteArray big(4096, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i % 13);
    server.Send(1, big, 2, 1);
    server.Send(120, {}, 0, 1);
    struct Seed {
        const char *name;
        QByteArray data;
    };
    const QByteArray all = frames.join();
    const Seed seeds[] = {
        {"one-frame", QByteArray(1, '\0') + frames[0]},
        {"all-frames-one-chunk", QByteArray(1, '\0') + all},
        {"all-frames-small-chunks", QByteArray(1, '\x03') + all},
        {"spread-over-channels", QByteArray(1, char(0xC5)) + all},
        {"compressed-body", QByteArray(1, '\0') + frames[0] + frames[1] + frames[2]},
        {"start-inside-frame", QByteArray(1, '\0') + frames[0].left(40) + all},
        {"noise-around-frames", QByteArray(1, '\x11') + "\x06junk" + all + "\x05\x05\x06"},
    };
    for (const Seed &s : seeds) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(s.name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(s.data) != s.data.size())
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--make-seeds")
        return MakeSeeds(QString::fromLocal8Bit(argv[2]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> | --make-seeds <folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[1]);
        return 1;
    }
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray data = f.readAll();
        FuzzWEBPacketReceive(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    return 0;
}
