// Replays the Puloon reply corpus through the fuzz entry (see CorpusReplay.h).
#include "CorpusReplay.h"
#include "PuloonRepliesFuzzEntry.h"

#include "PuloonProtocol.h"

namespace {

/// SOH, id, STX, command, Fields, then ETX and the check byte at the end of a reply of Length bytes.
QByteArray Reply(quint8 id, quint8 command, const QByteArray &fields, int length)
{
    QByteArray r;
    r.append(char(puloon::SOH)).append(char(id)).append(char(puloon::STX)).append(char(command));
    r.append(fields);
    // Pads with spaces so that the whole reply is Length bytes, the 2 being ETX and the check
    // byte. The ECDM payout has 4 + 8 bytes at this point and a length of 29, so 15 spaces are
    // added. Fields may have at most length - 6 bytes.
    r.append(QByteArray(length - 2 - r.size(), ' '));
    r.append(char(puloon::ETX));
    // The check byte covers everything before it, ETX included, so it has to be appended last.
    r.append(char(puloon::Bcc(r)));
    return r;
}

QByteArray Input(int model, int request, int count0, int count1, int readSize, const QByteArray &stream)
{
    // Five header bytes in the order FuzzPuloonReplies reads them; each argument is cut to one
    // byte, so it should stay within 0 to 255.
    QByteArray in;
    in.append(char(model)).append(char(request)).append(char(count0)).append(char(count1)).append(char(readSize));
    return in + stream;
}

TSeeds Seeds()
{
    using namespace puloon;
    const QByteArray ack(1, char(ACK));
    // Positions 4.. of each reply; lengths as the models expect them.
    const QByteArray lcdmStatus = Reply(lcdm::DeviceId, lcdm::Status, QByteArray(" 0\x01\x00", 4), 10);
    const QByteArray lcdmVersion = Reply(lcdm::DeviceId, lcdm::Version, "V1.2\x01\x02\x03\x04", 14);
    const QByteArray lcdmOne = Reply(lcdm::DeviceId, lcdm::Dispense0, "  050001", 14);
    const QByteArray lcdmOneShort = Reply(lcdm::DeviceId, lcdm::Dispense0, "  0500", 12);
    const QByteArray lcdmBoth = Reply(lcdm::DeviceId, lcdm::DispenseBoth, "  05  020000100", 21);
    // Differs from lcdmBoth in the digits at positions 6-7, 04 instead of 05, and in the 5 at
    // position 12.
    const QByteArray lcdmJam = Reply(lcdm::DeviceId, lcdm::DispenseBoth, "  04  025000000", 21);
    const QByteArray lcdmReset = Reply(lcdm::DeviceId, lcdm::Reset, "0", 7);
    const QByteArray ecdmPayout = Reply(ecdm::DeviceId, ecdm::Dispense, QByteArray(" \x20\x25\x20\x30\x21\x20\x30", 8), 29);
    // The explicit length of 8 keeps the zero bytes, at which a plain C string would end.
    const QByteArray ecdmStatus = Reply(ecdm::DeviceId, ecdm::Status, QByteArray("\x20\x10\x00\x00   \x00", 8), 25);
    const QByteArray ecdmReset = Reply(ecdm::DeviceId, ecdm::Reset, " ", 20);
    const QByteArray ecdmVersion = Reply(ecdm::DeviceId, ecdm::Version, " \x20V1.01234", 16);
    QByteArray bad = lcdmOne;
    // Flipping one bit of the check byte makes it wrong for certain and leaves the rest of the
    // reply intact.
    bad[bad.size() - 1] = char(bad.back() ^ 0x40);
    QByteArray noCount = lcdmBoth;
    noCount[6] = 'x';
    // The first argument joins the model with the flags: 1 | 4 is LCDM2000 with short answers, 2 |
    // 8 is ECDM200 with exit-sensor protection. The request and its counts should suit the reply:
    // lcdm-one-cassette asks for 5 and is answered with 05. lcdm-version-in-small-reads sends 1 +
    // 14 bytes in five reads of 3, so the reply is split over several Receive calls.
    return {
        {"lcdm-status", Input(0, 1, 0, 0, 0, ack + lcdmStatus)},
        {"lcdm-version-in-small-reads", Input(1, 2, 0, 0, 3, ack + lcdmVersion)},
        {"lcdm-reset", Input(0, 0, 0, 0, 0, ack + lcdmReset)},
        {"lcdm-one-cassette", Input(0, 4, 5, 0, 0, ack + lcdmOne)},
        {"lcdm-one-cassette-short", Input(1 | 4, 4, 5, 0, 0, ack + lcdmOneShort)},
        {"lcdm-both", Input(1, 5, 5, 2, 0, ack + lcdmBoth)},
        {"lcdm-both-exit-jam-protected", Input(1 | 8, 5, 5, 2, 0, ack + lcdmJam + ack + lcdmBoth)},
        {"lcdm-bad-check-then-repeat", Input(0, 4, 5, 0, 0, ack + bad + lcdmOne)},
        {"lcdm-count-not-digits", Input(1, 5, 5, 2, 0, ack + noCount)},
        {"lcdm-nak", Input(0, 1, 0, 0, 0, QByteArray(1, char(NAK)))},
        {"lcdm-test-note", Input(1, 3, 1, 0, 0, ack + Reply(lcdm::DeviceId, lcdm::Test1, "  000001", 14))},
        {"ecdm-payout", Input(2, 5, 5, 1, 0, ack + ecdmPayout)},
        {"ecdm-payout-protected", Input(2 | 8, 5, 5, 1, 7, ack + ecdmPayout + ack + ecdmPayout)},
        {"ecdm-status", Input(2, 1, 0, 0, 0, ack + ecdmStatus)},
        {"ecdm-reset-version", Input(2, 0, 0, 0, 0, ack + ecdmReset + ecdmVersion)},
        {"wrong-device-id", Input(2, 1, 0, 0, 0, ack + lcdmStatus)},
    };
}

bool MakeSeeds(const QString &folder) { return WriteSeeds(folder, Seeds()); }

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzPuloonReplies, MakeSeeds); }
