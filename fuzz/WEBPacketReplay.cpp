// Replays every file of the fuzz corpus through the same entry function in a
// normal build, so the corpus stays a regression test without libFuzzer.
//   webpacket_replay <corpus folder> [<plaintext corpus folder>]
//   webpacket_replay --make-seeds <folder> <plaintext folder>   writes the seeds afresh
#include "WEBPacketFuzzEntry.h"

#include "WEBPacket.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// A short write counts as a failure too, so a truncated seed is reported.
bool WriteSeed(const QString &folder, const char *name, const QByteArray &data)
{
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// These seeds are plaintexts without frame or cipher, because FuzzWEBPacketPlaintext adds both
// itself.
int MakePlainSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    // The repeating run of 0 to 12 gives a large body that compresses well.
    QByteArray big(4096, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i % 13);
    QByteArray lying = TWEBPacket::BuildPlaintext(1, 2, 1, big);
    // The offset follows the header that BuildPlaintext writes; a change of that layout has to be
    // carried over here.
    lying[11] = char(0x10); // declares 4112 bytes for a 4096-byte stream
    struct Seed {
        const char *name;
        QByteArray data;
    };
    const Seed seeds[] = {
        {"empty-body", TWEBPacket::BuildPlaintext(120, 0, 1, {})},
        {"short-body", TWEBPacket::BuildPlaintext(0, 1, 1, QByteArray(255, 'h'))},
        {"compressed-body", TWEBPacket::BuildPlaintext(1, 2, 1, big)},
        {"compressed-wrong-length", lying},
        {"header-only", QByteArray(16, '\0')},
    };
    for (const Seed &s : seeds)
        if (!WriteSeed(folder, s.name, s.data))
            return 1;
    return 0;
}

// Lets a TWEBPacket build real frames, then puts the control byte of the receive entry in front of
// them.
int MakeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    // Frames as the server side sends them, under the first default key.
    TWEBPacket server(4, 1, TLinkSecrets::Defaults());
    QList<QByteArray> frames;
    // Collects the frames instead of transmitting them. The seeds below index frames[0] to
    // frames[2], so the order of the Send calls decides what they hold.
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
    // The first byte is the control byte FuzzWEBPacketReceive reads: 0 means one chunk on channel
    // 0, 0x03 chunks of 21 bytes, 0x11 chunks of 119 bytes, and 0xC5 chunks of 35 bytes spread
    // over four channels.
    const Seed seeds[] = {
        {"one-frame", QByteArray(1, '\0') + frames[0]},
        {"all-frames-one-chunk", QByteArray(1, '\0') + all},
        {"all-frames-small-chunks", QByteArray(1, '\x03') + all},
        {"spread-over-channels", QByteArray(1, char(0xC5)) + all},
        {"compressed-body", QByteArray(1, '\0') + frames[0] + frames[1] + frames[2]},
        {"start-inside-frame", QByteArray(1, '\0') + frames[0].left(40) + all},
        {"noise-around-frames", QByteArray(1, '\x11') + "\x06junk" + all + "\x05\x05\x06"},
    };
    for (const Seed &s : seeds)
        if (!WriteSeed(folder, s.name, s.data))
            return 1;
    return 0;
}

// Every file of Folder through Entry; the number replayed, -1 when none could be.
int Replay(const QString &folder, int (*entry)(const uint8_t *, size_t))
{
    const QDir dir(folder);
    // Sorted by name, so a crash turns up at the same point on each run.
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A missing or empty folder is a failure; otherwise a mistyped path would pass as a successful
    // replay.
    if (files.isEmpty())
        return -1;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray data = f.readAll();
        entry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
    return int(files.size());
}

} // namespace

int main(int argc, char **argv)
{
    // The single | runs both seed makers even when the first one fails, which || on a non-zero
    // result would not do. Each gives 0 or 1, so the exit code is 0 or 1 as well.
    if (argc == 4 && QByteArray(argv[1]) == "--make-seeds")
        return MakeSeeds(QString::fromLocal8Bit(argv[2])) | MakePlainSeeds(QString::fromLocal8Bit(argv[3]));
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus> [<plaintext corpus>] | --make-seeds <folder> <plaintext folder>\n",
                     argv[0]);
        return 2;
    }
    const int frames = Replay(QString::fromLocal8Bit(argv[1]), FuzzWEBPacketReceive);
    // A plaintext folder that was not given counts as 0 inputs rather than -1, so it does not fail
    // the run.
    const int plains = argc == 3 ? Replay(QString::fromLocal8Bit(argv[2]), FuzzWEBPacketPlaintext) : 0;
    if (frames < 0 || plains < 0) {
        std::fprintf(stderr, "a corpus folder is empty or unreadable\n");
        return 1;
    }
    std::printf("%d frame inputs and %d plaintext inputs replayed\n", frames, plains);
    return 0;
}
