// Replays the eSSP corpus; its seeds are frames, reply blocks and poll and
// setup replies of each kind the device sends, and a few broken ones.
#include "CorpusReplay.h"
#include "SSPFuzzEntry.h"

#include "SSP.h"

namespace {

QByteArray Wire(bool seq, quint8 status, const QByteArray &data)
{
    // Stuffing comes after framing because it works on the finished frame: eSSP doubles each 0x7F
    // after the start byte, so that none in the data looks like a new frame.
    return ssp::Stuff(ssp::BuildFrame(TSSPMessage(0, seq, status, data)));
}

/// A reply block in the clear: eLEN, count 1 (the answer to the command of count 0), status, data, padding.
QByteArray Block(quint8 status, const QByteArray &data)
{
    // The returned block ends at its data. FuzzSSP adds the zero padding and the CRC in mode 1: a
    // block without data has 1 + 4 + 1 = 6 bytes, gets 8 zeros and 2 CRC bytes, and so fills one
    // 16-byte AES block.
    QByteArray b;
    // The length counts the status byte and the data, but neither itself nor the count field.
    b.append(char(data.size() + 1));
    b.append(QByteArray::fromHex("01000000"));
    b.append(char(status));
    b.append(data);
    return b;
}

QByteArray SetupReply(int channels)
{
    // Twelve bytes ending in the channel count, then two runs of one byte per channel, four fixed
    // bytes, and runs of three and four bytes per channel. That makes 16 + 9 * channels, the size
    // FuzzSSP requires of a parsed reply: 70 bytes for six channels and 34 for two, of which
    // setup-one-short drops the last.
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

bool MakeSeeds(const QString &folder)
{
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
    // The mode goes in front as the byte FuzzSSP switches on; the constructor taking a count and a
    // char keeps it even when it is 0.
    for (const auto &s : seeds)
        if (!WriteSeed(folder, QString::fromLatin1(s.name), QByteArray(1, s.mode) + s.body))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzSSP, MakeSeeds); }
