#include "ccTalkFuzzEntry.h"

#include "MD100Replies.h"
#include "ccTalk.h"

#include <cstdlib>

namespace {

void Sink(qsizetype v)
{
    volatile qsizetype keep = v;
    (void)keep;
}

/// The parsers of the MD100's replies, as the device calls them for the header asked.
quint8 ParseReply(quint8 header, const QByteArray &data, quint8 lastCounter)
{
    using namespace md100;
    if (const auto counts = ParseStorageCounts(data))
        Sink((*counts)[0] + (*counts)[kEntries - 1]);
    if (const auto f = ParseScalingFactor(data))
        Sink(f->Scaling + f->Decimals);
    try {
        if (const auto info = ParseBillId(data))
            Sink(info->Country.size() + info->Nominal + info->Count + info->Capacity + info->TypeDigit);
    } catch (const EConvertError &) {
        // A bill id with a field that is no count: the device reports it and goes on.
    }
    Sink(SerialNumberText(data).size() + ProductCodeText(data).size());
    try {
        Sink(DigitsToInt(data, header % 8, header % 5));
    } catch (const EConvertError &) {
    }
    quint8 counter = lastCounter;
    if (const auto read = ParseBufferedEvents(data, lastCounter)) {
        if (read->Events.size() > kBufferedEvents || read->Lost < 0)
            std::abort();
        for (const TBillEvent &e : read->Events) {
            if (e.Counter == 0)
                std::abort(); // the counter is 0 only after a restart, never on an event
            Sink(EventText(e.ResultA, e.ResultB).size());
        }
        counter = read->Counter;
    }
    return counter;
}

} // namespace

int FuzzccTalk(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 header = data[0];
    quint8 counter = data[0];
    QByteArray held(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    TccTalkPacker packer;
    while (!held.isEmpty()) {
        std::unique_ptr<TccTalkMessage> message;
        const int n = packer.Unpack(held.constData(), int(held.size()), message);
        if (n == -1)
            break;
        if (n == -2) {
            // The link drops what it holds; here only the refused frame goes, so later frames are reached too.
            const int size = quint8(held[1]) + 5;
            held.remove(0, size <= held.size() && size <= 255 ? size : 1);
            continue;
        }
        if (n < 5 || n > held.size() || !message || message->Data.size() != n - 5)
            std::abort();
        char buffer[256];
        if (packer.Pack(*message, buffer, int(sizeof buffer)) != n || QByteArray(buffer, n) != held.left(n))
            std::abort(); // a frame read must be the frame that is written
        counter = ParseReply(header, message->Data, counter);
        held.remove(0, n);
    }
    return 0;
}
