// Replays the ccTalk corpus; its seeds are the MD100's replies of every kind,
// the echo in front of a reply, and the frames the unpacker must refuse.
#include "CorpusReplay.h"
#include "ccTalkFuzzEntry.h"

#include <QByteArray>

namespace {

/// Destination, length, source, header, data and the byte that makes the sum 0.
QByteArray Frame(quint8 destination, quint8 source, quint8 header, const QByteArray &data = {})
{
    QByteArray f;
    f.append(char(destination)).append(char(data.size())).append(char(source)).append(char(header)).append(data);
    unsigned sum = 0;
    for (const char c : f)
        sum += quint8(c);
    return f.append(char((256 - sum % 256) % 256));
}

QByteArray Reply(const QByteArray &data) { return Frame(1, 40, 0, data); }

bool MakeSeeds(const QString &folder)
{
    QByteArray counts;
    for (int i = 0; i < 42; ++i)
        counts += char(i);
    QByteArray badSum = Reply(QByteArray(1, '\x01'));
    badSum[badSum.size() - 1] = '\0';
    const struct {
        const char *name;
        quint8 first; ///< the header answered, which is also the last event counter
        QByteArray stream;
    } seeds[] = {
        {"events-across-the-wrap", 254, Reply(QByteArray::fromHex("0204120401002700290028"))},
        {"events-after-a-restart", 57, Reply(QByteArray::fromHex("0200270029000000000000"))},
        {"storage-counts", 94, Reply(counts)},
        {"bill-id", 157, Reply("RU0100A001200501")},
        {"bill-id-bad-field", 157, Reply("RU01X0A00120050-")},
        {"scaling-factor", 156, Reply(QByteArray::fromHex("640002"))},
        {"serial-number", 242, Reply(QByteArray::fromHex("563412"))},
        {"product-code", 244, Reply("MD\x01" "100\r")},
        {"echo-then-reply", 159, Frame(40, 1, 159) + Reply(QByteArray::fromHex("0703000301002700290028"))},
        {"bad-checksum-then-good", 254, badSum + Reply({})},
        {"length-beyond-a-frame", 0, QByteArray::fromHex("01fb2800") + QByteArray(20, '\0')},
        {"longest-frame", 0, Reply(QByteArray(250, '\0'))},
        {"half-a-frame", 159, Reply(QByteArray(11, '\0')).left(7)},
    };
    for (const auto &s : seeds)
        if (!WriteSeed(folder, QLatin1StringView(s.name), QByteArray(1, char(s.first)) + s.stream))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return ReplayCorpusMain(argc, argv, FuzzccTalk, MakeSeeds);
}
