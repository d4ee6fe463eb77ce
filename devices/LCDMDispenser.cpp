#include "LCDMDispenser.h"

#include "PuloonProtocol.h"

using namespace puloon;

namespace {

TDispenserConsts LcdmConsts()
{
    TDispenserConsts c;
    c.DeviceId = lcdm::DeviceId;
    c.SuccessCodes.set(lcdm::Good).set(lcdm::GoodWithRejects);
    c.ExitSensorCodes.set(lcdm::ExitSensorJam);
    c.DispenseOneCommand = {lcdm::Dispense0, lcdm::Dispense1};
    c.DispenseBothCommand = lcdm::DispenseBoth;
    return c;
}

bool Bit(quint8 value, int n) { return (value >> n) & 1; }

} // namespace

TLCDMDispenser::TLCDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount)
    : TDispenser(std::move(storage), LcdmConsts(), cassetteCount)
{
}

// ------------------------------------------------------------------ commands

int TLCDMDispenser::Reset() { return SendPlainRequest(lcdm::Reset); }

int TLCDMDispenser::RequestVersion() { return SendPlainRequest(lcdm::Version); }

int TLCDMDispenser::RequestStatus() { return SendPlainRequest(lcdm::Status); }

int TLCDMDispenser::TestDispense(quint8 cassette)
{
    if (Busy())
        return -1;
    if (cassette == 0)
        SendRequest(lcdm::Test0);
    else if (cassette == 1 && GetCassetteCount() == 2)
        SendRequest(lcdm::Test1);
    return 0;
}

int TLCDMDispenser::DispenseOne(quint8 cassette, quint8 count)
{
    return SendDispenseOne(cassette, count, cassette == 0 ? lcdm::Dispense0 : lcdm::Dispense1);
}

int TLCDMDispenser::DispenseTwo(quint8 count0, quint8 count1)
{
    count0 = quint8(std::min<int>(count0, MaxNotesPerRequest));
    count1 = quint8(std::min<int>(count1, MaxNotesPerRequest));
    if (LinkState != dsReady)
        return -2;
    if (ExitSensorProtection) {
        ClearPlan();
        Planned[0].Requested = count0;
        Planned[1].Requested = count1;
        if (count0 > 0 && count1 > 0) {
            StartSplitPayout();
            SendRequest(lcdm::DispenseBoth, count0, 0);
            return SentResult();
        }
    }
    Log(QStringLiteral("[Disp]: Отправляем команду на выплату ") + QString::number(count0) +
        QStringLiteral(" банкнот из кассеты ") + QStringLiteral("0") + QStringLiteral(", ") +
        QString::number(count1) + QStringLiteral(" банкнот из кассеты ") + QStringLiteral("1"));
    SendRequest(lcdm::DispenseBoth, count0, count1);
    return SentResult();
}

int TLCDMDispenser::DispenseCassette(quint8 cassette, quint8 count)
{
    if (!ExitSensorProtection)
        return DispenseOne(cassette, count);
    if (LinkState != dsReady)
        return -2;
    if (cassette > 1)
        return -4;
    StartSplitPayout();
    const quint8 planned = quint8(Planned[cassette].Requested);
    SendRequest(lcdm::DispenseBoth, cassette == 0 ? planned : 0, cassette == 1 ? planned : 0);
    return SentResult();
}

QString TLCDMDispenser::CommandName(quint8 command)
{
    switch (command) {
    case lcdm::Reset: return QStringLiteral("Сброс");
    case lcdm::Dispense0: return QStringLiteral("Выдача кассета0");
    case lcdm::Status: return QStringLiteral("Статус");
    case lcdm::Version: return QStringLiteral("Версия");
    case lcdm::Dispense1: return QStringLiteral("Выдача кассета1");
    case lcdm::DispenseBoth: return QStringLiteral("Выдача с двух кассет");
    case lcdm::Test0:
    case lcdm::Test1: return QStringLiteral("Тестовая выдача кассета0");
    default: return TDispenser::CommandName(command);
    }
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
        data = EncodeDigits(count0) + EncodeDigits(count1);
        break;
    default: return false;
    }
    Request = BuildHostFrame(Consts.DeviceId, command, data);
    return true;
}

quint8 TLCDMDispenser::ReplyLength(quint8 command)
{
    switch (command) {
    case lcdm::Reset: return lcdm::ResetReplyLength;
    case lcdm::Status: return lcdm::StatusReplyLength;
    case lcdm::Version: return lcdm::VersionReplyLength;
    case lcdm::Dispense0:
    case lcdm::Dispense1:
    case lcdm::Test0:
    case lcdm::Test1: return ShortAnswer ? lcdm::SingleShortReplyLength : lcdm::SingleReplyLength;
    case lcdm::DispenseBoth: return ShortAnswer ? lcdm::BothShortReplyLength : lcdm::BothReplyLength;
    default: return 0;
    }
}

bool TLCDMDispenser::ReplyFieldsSound()
{
    quint8 n = 0;
    switch (ByteAt(Reply, ReplyCommandPos)) {
    case lcdm::Dispense0:
    case lcdm::Dispense1:
    case lcdm::Test0:
    case lcdm::Test1:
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
    case lcdm::Dispense0: ParseSingle(0, false); return true;
    case lcdm::Test0: ParseSingle(0, true); return true;
    case lcdm::Dispense1: ParseSingle(1, false); return true;
    case lcdm::Test1: ParseSingle(1, true); return true;
    case lcdm::DispenseBoth: ParseBoth(); return true;
    case lcdm::Status:
        ReplyError = ByteAt(Reply, lcdm::StatusErrorPos);
        StatusWord = StatusWordOf(ByteAt(Reply, lcdm::StatusSensorAPos), ByteAt(Reply, lcdm::StatusSensorBPos));
        return true;
    case lcdm::Version: {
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

quint32 TLCDMDispenser::StatusWordOf(quint8 a, quint8 b)
{
    const quint8 count = GetCassetteCount();
    quint32 w = 0;
    auto set = [&w](bool on, quint32 bit) {
        if (on)
            w |= bit;
    };
    set(count == 1 ? Bit(b, 0) : count == 2 && Bit(b, 6), 0x00001);
    set(Bit(a, 2), 0x00002);
    set(Bit(a, 3), 0x00004);
    set(count == 1 ? Bit(b, 2) : count == 2 && Bit(b, 0), 0x00008);
    set(Bit(a, 4), 0x00010);
    set(Bit(a, 5), 0x00020);
    set(Bit(a, 0), 0x00100);
    set(Bit(a, 1), 0x00200);
    set(Bit(a, 6), 0x00400);
    set(Bit(b, 1), 0x00800);
    if (count == 2) {
        set(Bit(b, 3), 0x02000);
        set(Bit(b, 4), 0x04000);
        set(Bit(b, 5), 0x08000);
        set(Bit(b, 2), 0x10000);
    }
    return w;
}

bool TLCDMDispenser::HasError()
{
    switch (GetCassetteCount()) {
    case 1: return (StatusWord & 0x033E) != 0;
    case 2: return (StatusWord & 0x633E) != 0;
    default: return true;
    }
}

bool TLCDMDispenser::IsReady()
{
    switch (GetCassetteCount()) {
    case 1: return (StatusWord & 0x0801) == 0;
    case 2: return (StatusWord & 0x10801) == 0;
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
            if (two)
                DoDispensed(ReportedSum());
            break;
        case lcdm::DispenseBoth:
            if (two) {
                if (ExitSensorProtection && SplitPayout)
                    ContinueSplitPayout();
                else
                    DoDispensed(ReportedSum());
            }
            break;
        default: break;
        }
    }
    TDispenser::OnReply();
}

// ------------------------------------------------------------------ models

TLCDM1000::TLCDM1000(std::unique_ptr<TDispenserStatStorage> storage) : TLCDMDispenser(std::move(storage), 1)
{
    try {
        LoadStat();
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

TLCDM1000::~TLCDM1000() { ReleaseStorage(); }

TLCDM2000::TLCDM2000(std::unique_ptr<TDispenserStatStorage> storage) : TLCDMDispenser(std::move(storage), 2)
{
    try {
        LoadStat();
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

TLCDM2000::~TLCDM2000() { ReleaseStorage(); }
