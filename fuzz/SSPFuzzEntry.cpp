#include "SSPFuzzEntry.h"

#include "NV200Setup.h"
#include "SSP.h"
#include "SSPConstants.h"

#include <cstdlib>

namespace {

constexpr quint32 kKeyLow = 0x0B0A0908;
constexpr quint32 kKeyHigh = 0x0F0E0D0C;
const TSSPFixedKey kFixed{0x03020100, 0x07060504};

/// A result outside what the link is promised ends the run: the sanitizers and the replay report it.
void Require(bool ok)
{
    if (!ok)
        std::abort();
}

/// Cuts the held bytes as the link does: a frame is taken, -1 waits for more, -2 drops everything.
void Feed(TSSPPacker &packer, QByteArray &held, const QByteArray &bytes)
{
    held += bytes;
    for (;;) {
        std::unique_ptr<TSSPMessage> message;
        const int r = packer.Unpack(held.constData(), int(held.size()), message);
        Require(r == -2 || r == -1 || (r >= 1 && r <= held.size()));
        Require(bool(message) == (r >= 1));
        if (r == -1)
            return;
        if (r == -2) {
            held.clear();
            return;
        }
        Require(message->Data.size() <= ssp::kMaxData);
        volatile qsizetype sink = message->Data.size() + message->Command;
        (void)sink;
        held.remove(0, r);
    }
}

} // namespace

int FuzzSSP(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        TSSPPacker packer;
        QByteArray held;
        // Pieces of the sizes the input's own bytes give, as a serial read would.
        qsizetype at = 0;
        while (at < input.size()) {
            const qsizetype piece = 1 + quint8(input[at]) % 32;
            Feed(packer, held, input.mid(at, piece));
            at += piece;
        }
        break;
    }
    case 1: {
        TSSPPacker packer(kFixed);
        packer.SetKey(kKeyLow, kKeyHigh);
        char buffer[ssp::kTxBufferSize];
        packer.Pack(TSSPMessage(0, false, ssp::kPoll), buffer, sizeof buffer);
        // The block in the clear, padded to whole AES blocks, its CRC made right.
        QByteArray block = input.left(ssp::kMaxCryptPacket - 2);
        block.append(QByteArray((16 - (block.size() + 2) % 16) % 16, '\0'));
        const quint16 crc = ssp::Crc16(block);
        block.append(char(crc & 0xFF));
        block.append(char(crc >> 8));
        ssp::TSSPCipher cipher;
        cipher.SetKey(ssp::TSSPCipher::BuildKey(kFixed.Low, kFixed.High, kKeyLow, kKeyHigh));
        const QByteArray wire = ssp::Stuff(ssp::BuildFrame(TSSPMessage(0, false, ssp::kEncrypted, cipher.Encrypt(block))));
        QByteArray held;
        Feed(packer, held, wire);
        break;
    }
    default: {
        const ssp::TSSPPollSplit split = ssp::SplitPollReply(input);
        qsizetype covered = 0;
        for (const ssp::TSSPPollEvent &event : split.Events)
            covered += 1 + event.Data.size();
        Require(covered <= input.size());
        Require(split.Truncated || covered == input.size());
        TNV200SetupInfo setup;
        if (setup.Parse(input))
            Require(setup.Channels.size() == setup.ChannelCount && int(input.size()) == 16 + 9 * setup.ChannelCount);
        break;
    }
    }
    return 0;
}
