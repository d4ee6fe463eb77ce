// Replays every file of the eSSP corpus through the same entry function in a
// normal build, so the corpus stays a regression test without libFuzzer.
//   ssp_replay <corpus folder>
//   ssp_replay --make-seeds <folder>   writes the seeds afresh
#include "SSPFuzzEntry.h"

#include "SSP.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool Write(const QString &folder, const QString &name, char mode, const QByteArray &body)
{
    QFile f(QDir(folder).filePath(name));
    const QByteArray data = QByteArray(1, mode) + body;
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray Wire(bool seq, quint8 status, const QByteArray &data)
{
    return ssp::Stuff(ssp::BuildFrame(TSSPMessage(0, seq, status, data)));
}

/// A reply block in the clear: eLEN, count 1 (the answer to the command of count 0), status, data, padding.
QByteArray Block(quint8 status, const QByteArray &data)
{
    QByteArray b;
    b.append(char(data.size() + 1));
    b.append(QByteArray::fromHex("01000000"));
    b.append(char(status));
    b.append(data);
    return b;
}

QByteArray SetupReply(int channels)
{
    QByteArray d = QByteArray::fromHex("06") + "0412" + "RUB" + QByteArray::fromHex("010000") + char(channels);
    d.append(QByteArray(channels, char(10)));
    d.append(QByteArray(channels, char(2)));
    d += QByteArray::fromHex("00006406");
    for (int i = 0; i < channels; ++i)
        d += "RUB";
    for (int i = 0; i < channels; ++i)
        d += QByteArray::fromHex("64000000");
    return d;
}

int MakeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray amount = QByteArray::fromHex("01e8030000525542");
    const struct {
        const char *name;
        char mode;
        QByteArray body;
    } seeds[] = {
        {"wire-sync", 0, Wire(true, 0x11, {})},
        {"wire-stuffed", 0, Wire(false, 0xF0, QByteArray::fromHex("7f7f00ef03"))},
        {"wire-two-frames", 0, Wire(true, 0xF0, {}) + Wire(false, 0xF0, QByteArray::fromHex("e8"))},
        {"wire-noise-first", 0, QByteArray::fromHex("00ff") + Wire(true, 0xF0, {})},
        {"wire-longest", 0, Wire(false, 0xF0, QByteArray(249, '\x7f'))},
        {"wire-encrypted-without-key", 0, Wire(false, 0x7E, QByteArray(16, '\x11'))},
        {"block-ok", 1, Block(0xF0, {})},
        {"block-level", 1, Block(0xF0, QByteArray::fromHex("0300"))},
        {"block-poll", 1, Block(0xF0, QByteArray::fromHex("ef00ee03") + QByteArray::fromHex("da") + amount)},
        {"block-long", 1, Block(0xF0, QByteArray(200, '\x7f'))},
        {"poll-note", 2, QByteArray::fromHex("ef03ee03cceb")},
        {"poll-payout", 2, QByteArray::fromHex("da") + amount + QByteArray::fromHex("d2") + amount},
        {"poll-incomplete", 2, QByteArray::fromHex("dc01e803000010270000525542b101e803000052554201")},
        {"poll-power-up", 2, QByteArray::fromHex("f1ca0110270000525542cb0110270000525542e8")},
        {"poll-cut", 2, QByteArray::fromHex("e3da02e8030000525542")},
        {"setup-six", 2, SetupReply(6)},
        {"setup-one-short", 2, SetupReply(2).chopped(1)},
    };
    for (const auto &s : seeds)
        if (!Write(folder, QString::fromLatin1(s.name), s.mode, s.body))
            return 1;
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
        FuzzSSP(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    return 0;
}
