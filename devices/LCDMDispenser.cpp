/*
 * Adds what is particular to the LCDM devices to the shared dispenser link: tables that cover one-
 * and two-cassette models, and overrides that encode requests and decode full or short replies.
 * Unlike a family with one payout command, it has separate commands for cassette 0, cassette 1 and
 * both, so the command code decides which counts a frame carries and which cassette a reply is
 * recorded for. ParseReply fills the shared reply fields, and OnReply then reports the sum or
 * moves a split payout on.
 */
#include "LCDMDispenser.h"

#include "PuloonProtocol.h"

using namespace puloon;

namespace {

// The last column is the length in the short form. Payout and test rows have a value of their own
// there; the others repeat the full length.
const TDispenserCommand kCommands[] = {
    {lcdm::Reset, "Сброс", lcdm::ResetReplyLength, lcdm::ResetReplyLength},
    {lcdm::Dispense0, "Выдача кассета0", lcdm::SingleReplyLength, lcdm::SingleShortReplyLength},
    {lcdm::Status, "Статус", lcdm::StatusReplyLength, lcdm::StatusReplyLength},
    {lcdm::Version, "Версия", lcdm::VersionReplyLength, lcdm::VersionReplyLength},
    {lcdm::Dispense1, "Выдача кассета1", lcdm::SingleReplyLength, lcdm::SingleShortReplyLength},
    {lcdm::DispenseBoth, "Выдача с двух кассет", lcdm::BothReplyLength, lcdm::BothShortReplyLength},
    {lcdm::Test0, "Тестовая выдача кассета0", lcdm::SingleReplyLength, lcdm::SingleShortReplyLength},
    // The device's own name for it, cassette number included.
    {lcdm::Test1, "Тестовая выдача кассета0", lcdm::SingleReplyLength, lcdm::SingleShortReplyLength},
};

// Sensor bytes A and B of the status reply.
constexpr int A = 0, B = 1;
const int kSensorPos[] = {lcdm::StatusSensorAPos, lcdm::StatusSensorBPos};

// Where a condition sits depends on the cassette count: 0x00001 comes from bit 0 of B with one
// cassette and from bit 6 of B with two. The ranges 1 to 1 and 2 to 2 keep such pairs apart, and
// rows without a range apply to both models.
const TStatusWordBit kStatusBits[] = {
    {B, 0, 0x00001, 1, 1}, {B, 6, 0x00001, 2, 2},
    {A, 2, 0x00002},       {A, 3, 0x00004},
    {B, 2, 0x00008, 1, 1}, {B, 0, 0x00008, 2, 2},
    {A, 4, 0x00010},       {A, 5, 0x00020},
    {A, 0, 0x00100},       {A, 1, 0x00200},
    {A, 6, 0x00400},       {B, 1, 0x00800},
    {B, 3, 0x02000, 2, 2}, {B, 4, 0x04000, 2, 2},
    {B, 5, 0x08000, 2, 2}, {B, 2, 0x10000, 2, 2},
};

const TStatusWordMasks kStatusMasks[] = {
    {1, lcdm::FaultBitsOneCassette, lcdm::NotReadyBitsOneCassette},
    {2, lcdm::FaultBitsTwoCassettes, lcdm::NotReadyBitsTwoCassettes},
};

// In the order of TDispenserConsts.
const TDispenserConsts kConsts{lcdm::DeviceId, DispenserCodes({lcdm::Good, lcdm::GoodWithRejects}),
                               DispenserCodes({lcdm::ExitSensorJam}), lcdm::Reset, lcdm::Status, lcdm::Version,
                               {lcdm::Dispense0, lcdm::Dispense1}, lcdm::DispenseBoth, kCommands, kSensorPos,
                               kStatusBits, kStatusMasks};

} // namespace

TLCDMDispenser::TLCDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount)
    : TDispenser(std::move(storage), kConsts, cassetteCount)
{
}

// ------------------------------------------------------------------ commands

int TLCDMDispenser::TestDispense(quint8 cassette)
{
    if (Busy())
        return -1;
    // A cassette the model does not have sends nothing and still returns 0.
    if (cassette == 0)
        SendRequest(lcdm::Test0);
    else if (cassette == 1 && GetCassetteCount() == 2)
        SendRequest(lcdm::Test1);
    return 0;
}

int TLCDMDispenser::StartSplitWith(quint8 count0)
{
    // DispenseBoth with a zero second count, not Dispense0: OnReply continues a split payout from
    // a DispenseBoth reply, while a Dispense0 reply would report its sum at once.
    SendRequest(lcdm::DispenseBoth, count0, 0);
    return SentResult();
}

int TLCDMDispenser::DispenseCassette(quint8 cassette, quint8 count)
{
    // Without the protection this is a plain payout of count notes. With it, the plan has to be
    // filled beforehand, because the number sent comes from Planned.
    if (!ExitSensorProtection)
        return DispenseOne(cassette, count);
    // Stricter than Busy: after a failed request the link is in dsError, which stops a payout as
    // well.
    if (LinkState != dsReady)
        return -2;
    if (cassette > 1)
        return -4;
    StartSplitPayout();
    const quint8 planned = quint8(Planned[cassette].Requested);
    SendRequest(lcdm::DispenseBoth, cassette == 0 ? planned : 0, cassette == 1 ? planned : 0);
    return SentResult();
}

// ------------------------------------------------------------------ frames

bool TLCDMDispenser::BuildPacket(quint8 command, quint8 count0, quint8 count1)
{
    const bool two = GetCassetteCount() == 2;
    QByteArray data;
    switch (command) {
    case lcdm::Reset:
    case lcdm::Status:
    case lcdm::Version:
    case lcdm::Test0:
    case lcdm::Test1: break;
    case lcdm::Dispense0:
        if (count0 > MaxNotesPerRequest)
            return false;
        data = EncodeDigits(count0);
        break;
    case lcdm::Dispense1:
        if (count1 > MaxNotesPerRequest && two)
            return false;
        data = EncodeDigits(count1);
        break;
    case lcdm::DispenseBoth:
        if (count0 > MaxNotesPerRequest || (count1 > MaxNotesPerRequest && two))
            return false;
        // Cassette 0 comes first, two digits for each count: 12 and 5 notes go out as 1205.
        data = EncodeDigits(count0) + EncodeDigits(count1);
        break;
    default: return false;
    }
    Request = BuildHostFrame(Consts.DeviceId, command, data);
    return true;
}

bool TLCDMDispenser::ReplyFieldsSound()
{
    quint8 n = 0;
    switch (ByteAt(Reply, ReplyCommandPos)) {
    case lcdm::Dispense0:
    case lcdm::Dispense1:
    case lcdm::Test0:
    case lcdm::Test1:
        // The short form carries no rejected count, so with ShortAnswer that position is not
        // looked at.
        return DecodeDigits(Reply, lcdm::SingleExitedPos, n) &&
               (ShortAnswer || DecodeDigits(Reply, lcdm::SingleRejectedPos, n));
    case lcdm::DispenseBoth:
        return DecodeDigits(Reply, lcdm::BothExited0Pos, n) && DecodeDigits(Reply, lcdm::BothExited1Pos, n) &&
               (ShortAnswer ||
                (DecodeDigits(Reply, lcdm::BothRejected0Pos, n) && DecodeDigits(Reply, lcdm::BothRejected1Pos, n)));
    default: return true;
    }
}

void TLCDMDispenser::ParseSingle(int cassette, bool test)
{
    // In the short form rejected stays 0, so the notes are recorded without rejects.
    quint8 exited = 0, rejected = 0;
    DecodeDigits(Reply, lcdm::SingleExitedPos, exited);
    if (!ShortAnswer)
        DecodeDigits(Reply, lcdm::SingleRejectedPos, rejected);
    ReplyError = ByteAt(Reply, lcdm::SingleErrorPos);
    const quint8 status = ByteAt(Reply, lcdm::SingleStatusPos);
    // A reply to some other request says nothing about the notes of this one.
    if (!AnswersRequest())
        return;
    if (test)
        RecordTestNote(cassette, status, exited, rejected);
    else
        RecordPayout(cassette, status, exited, rejected, true);
    SaveStat();
}

void TLCDMDispenser::ParseBoth()
{
    quint8 exited0 = 0, exited1 = 0, rejected0 = 0, rejected1 = 0;
    DecodeDigits(Reply, lcdm::BothExited0Pos, exited0);
    DecodeDigits(Reply, lcdm::BothExited1Pos, exited1);
    if (!ShortAnswer) {
        DecodeDigits(Reply, lcdm::BothRejected0Pos, rejected0);
        DecodeDigits(Reply, lcdm::BothRejected1Pos, rejected1);
    }
    ReplyError = ByteAt(Reply, lcdm::BothErrorPos);
    if (!AnswersRequest())
        return;
    RecordPayout(0, ByteAt(Reply, lcdm::BothStatus0Pos), exited0, rejected0, true);
    // With one cassette the second set of figures is dropped and so stays out of the counters and
    // of ReportedSum.
    if (GetCassetteCount() == 2)
        RecordPayout(1, ByteAt(Reply, lcdm::BothStatus1Pos), exited1, rejected1, true);
    SaveStat();
}

bool TLCDMDispenser::ParseReply()
{
    ReplyCommand = ByteAt(Reply, ReplyCommandPos);
    switch (ReplyCommand) {
    case lcdm::Reset:
        // The 7-byte reply has room for one byte between its command and ETX: that is its error byte.
        ReplyError = ByteAt(Reply, lcdm::ResetErrorPos);
        return true;
    // The command byte gives both the cassette and whether the note was a test, which is recorded
    // separately from a payout.
    case lcdm::Dispense0: ParseSingle(0, false); return true;
    case lcdm::Test0: ParseSingle(0, true); return true;
    case lcdm::Dispense1: ParseSingle(1, false); return true;
    case lcdm::Test1: ParseSingle(1, true); return true;
    case lcdm::DispenseBoth: ParseBoth(); return true;
    case lcdm::Status:
        ReplyError = ByteAt(Reply, lcdm::StatusErrorPos);
        StatusWord = StatusWordOfReply();
        return true;
    case lcdm::Version: {
        // No error byte is read from this reply. Without this line ReplyError would keep the value
        // of an earlier reply, and OnReply could raise that error again.
        ReplyError = lcdm::Good;
        QString text = QString::fromLatin1(Reply.mid(lcdm::VersionTextPos, 4));
        for (int i = 0; i < 4; ++i)
            text += u' ' + Hex2(ByteAt(Reply, lcdm::VersionBytesPos + i));
        VersionText = text;
        return true;
    }
    default: return false;
    }
}

void TLCDMDispenser::OnReply()
{
    if (AnswersRequest()) {
        const bool two = GetCassetteCount() == 2;
        switch (ReplyCommand) {
        case lcdm::Dispense0:
        case lcdm::Test0: DoDispensed(ReportedSum()); break;
        case lcdm::Dispense1:
        case lcdm::Test1:
            // On a one-cassette model a reply for cassette 1 reports no sum.
            if (two)
                DoDispensed(ReportedSum());
            break;
        case lcdm::DispenseBoth:
            if (two) {
                // A step of a split payout reports no sum from here; ContinueSplitPayout picks the
                // next cassette or ends the payout.
                if (ExitSensorProtection && SplitPayout)
                    ContinueSplitPayout();
                else
                    DoDispensed(ReportedSum());
            }
            break;
        default: break;
        }
    }
    // Runs for a reply to another request too, so its error byte still reaches OnError; the notes
    // paid have been reported by then.
    TDispenser::OnReply();
}

// ------------------------------------------------------------------ models

TLCDM1000::TLCDM1000(std::unique_ptr<TDispenserStatStorage> storage) : TLCDMDispenser(std::move(storage), 1)
{
    // Done in the model's constructor, where virtual calls such as GetCassetteCount already reach
    // this class; from a base constructor they would not.
    LoadStatLogged();
}

TLCDM1000::~TLCDM1000() { ReleaseStorage(); }

TLCDM2000::TLCDM2000(std::unique_ptr<TDispenserStatStorage> storage) : TLCDMDispenser(std::move(storage), 2)
{
    LoadStatLogged();
}

// The storage is let go before the base destructors run, while this object still answers as a
// two-cassette model.
TLCDM2000::~TLCDM2000() { ReleaseStorage(); }
