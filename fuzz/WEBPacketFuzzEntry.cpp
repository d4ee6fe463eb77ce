/*
 * Drives TWEBPacket with fuzz input in two ways. The receive entry cuts raw bytes into chunks and
 * rotates them over channels; the plaintext entry encrypts the input and frames it with a matching
 * checksum. Each call builds a new packet object, so no reassembly state passes from one input to
 * the next.
 */
#include "WEBPacketFuzzEntry.h"

#include "WEBPacket.h"

#include <cstdlib>

namespace {

void Consume(TWEBPacket &packets)
{
    packets.OnLog = [](const QString &) {};
    packets.OnSend = nullptr;
    packets.OnPacket = [](TWEBPacket *, quint16, qint32, qint32, quint8, const QByteArray &body) {
        // Touch the body so a bad length shows up under the sanitizers.
        volatile char sink = 0;
        for (char c : body)
            sink = char(sink ^ c);
        (void)sink;
    };
}

} // namespace

int FuzzWEBPacketPlaintext(const uint8_t *data, size_t size)
{
    static const TLinkSecrets secrets = TLinkSecrets::Defaults();
    TWEBPacket packets(1, 0, secrets);
    Consume(packets);
    const QByteArray base64 = packets.Encrypt(QByteArrayView(data, qsizetype(size)), packets.ServerKey());
    QByteArray frame(1, WEBFrame::StartByte);
    WEBFrame::PutDigits(frame, 1);
    for (int i = 0; i < 3; ++i)
        WEBFrame::PutDigits(frame, 0);
    // Taken over the base64 text, not the plaintext, and written low byte first: 0x1234 goes out
    // as 0x34, then 0x12.
    const quint16 sum = WEBFrame::Checksum(base64);
    WEBFrame::PutDigits(frame, quint8(sum));
    WEBFrame::PutDigits(frame, quint8(sum >> 8));
    frame += base64;
    frame += WEBFrame::EndByte;
    packets.Receive(frame, 0);
    return 0;
}

int FuzzWEBPacketReceive(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const TLinkSecrets secrets = TLinkSecrets::Defaults();
    TWEBPacket packets(4, 0, secrets);
    Consume(packets);
    const uint8_t control = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    // Low six bits: chunk length (0 = all at once); top two bits: channel spread.
    const qsizetype chunk = (control & 0x3F) == 0 ? n : qsizetype(control & 0x3F) * 7;
    const int spread = (control >> 6) + 1;
    int channel = 0;
    // With no bytes after the control byte, chunk can be 0, but the loop body is then never
    // entered.
    for (qsizetype at = 0; at < n; at += chunk) {
        const qsizetype len = std::min(chunk, n - at);
        packets.Receive(QByteArrayView(text + at, len), channel);
        channel = (channel + 1) % spread;
    }
    packets.CheckTimeouts();
    return 0;
}
