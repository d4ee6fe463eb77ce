// Replays the CCNET reply corpus through the fuzz entry (see CorpusReplay.h).
#include "CCNetRepliesFuzzEntry.h"
#include "CorpusReplay.h"

#include "CCNetLink.h"

namespace {

// Taking int lets bytes such as 0x80 stand in the braces, where a signed char would make them a
// narrowing error.
QByteArray Reply(std::initializer_list<int> body)
{
    QByteArray data;
    for (int b : body)
        data.append(char(b));
    return ccnet::BuildReplyFrame(data);
}

TSeeds Seeds()
{
    // A bill table as a validator sends it: 10, 50, 100, 500, 1000, 5000 "RUS", the rest unused.
    QByteArray table(ccnet::kBillTableReplySize, '\0');
    const int nominals[][2] = {{1, 1}, {5, 1}, {1, 2}, {5, 2}, {1, 3}, {5, 3}};
    // Each entry takes five bytes: digit, three country letters, power of ten. Entry 2 starts at
    // byte 10 with 1, "RUS" and 2, which is 1 x 10^2 = 100.
    for (int i = 0; i < 6; ++i) {
        table[i * 5] = char(nominals[i][0]);
        table.replace(i * 5 + 1, 3, "RUS");
        table[i * 5 + 4] = char(nominals[i][1]);
    }
    table[6 * 5] = char(0xFF); // 255 x 10^9: no 16-bit nominal
    table.replace(6 * 5 + 1, 3, "XXX");
    table[6 * 5 + 4] = char(9);
    QByteArray ident(ccnet::kIdentReplySize, ' ');
    ident.replace(0, 10, "SM-RU1353 ");
    ident.replace(15, 12, "41A000123456");
    const QByteArray idling = Reply({0x14});
    const QByteArray escrow = Reply({0x80, 0x02});
    const QByteArray stacked = Reply({0x81, 0x02});
    const QByteArray ack = Reply({0x00});
    QByteArray badCrc = stacked;
    // One flipped bit in the last byte spoils the CRC while length and data stay intact.
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);
    // The first byte of each seed steers the delivery: 3 means reads of three bytes, and 0xC4
    // means reads of four (0xC4 & 0x3F) with 150 ms of quiet before each (0xC4 >> 6 = 3). The last
    // seed states its size of 9 because it contains a zero byte, at which a plain literal would
    // end.
    return {
        {"ack", QByteArray(1, '\0') + ack},
        {"poll-idling", QByteArray(1, '\0') + idling},
        {"escrow-stacked-in-small-reads", QByteArray(1, '\x03') + escrow + ack + stacked},
        {"bill-table", QByteArray(1, '\0') + ccnet::BuildReplyFrame(table)},
        {"identification", QByteArray(1, '\x07') + ccnet::BuildReplyFrame(ident)},
        {"noise-before-a-frame", QByteArray(1, '\0') + "\x55\x02\x02" + idling},
        {"sync-at-end-of-read", QByteArray(1, '\x01') + stacked},
        {"bad-crc-then-good", QByteArray(1, '\0') + badCrc + stacked},
        {"stale-frame-parts", QByteArray(1, char(0xC4)) + stacked + stacked},
        {"short-lengths", QByteArray(1, '\0') + QByteArray("\x02\x03\x05\x02\x03\x00\x02\x03\xFF", 9)},
    };
}

bool MakeSeeds(const QString &folder) { return WriteSeeds(folder, Seeds()); }

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzCCNetReplies, MakeSeeds); }
