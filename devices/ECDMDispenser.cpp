/*
 * Adds what is particular to the ECDM devices to the shared dispenser link: constant tables for
 * the TDispenser constructor, and overrides that encode requests and decode replies. A command
 * passes two note counts to SendRequest, and BuildPacket puts them into the frame kept in Request.
 * A reply is checked by ReplyFieldsSound, decoded by ParseReply into the shared reply fields and
 * acted on by OnReply, which relies on those fields being set by then.
 */
#include "ECDMDispenser.h"

#include "PuloonProtocol.h"

using namespace puloon;

namespace {

// Both length columns hold the same value, so the reply length does not depend on ShortAnswer
// here. Rows that stop after the name leave both lengths at 0.
const TDispenserCommand kCommands[] = {
    {ecdm::Status, "Статус", ecdm::StatusReplyLength, ecdm::StatusReplyLength},
    {ecdm::Reset, "Сброс", ecdm::ResetReplyLength, ecdm::ResetReplyLength},
    {ecdm::Dispense, "Выдача (многокассетная)", ecdm::PayoutReplyLength, ecdm::PayoutReplyLength},
    {ecdm::Test, "Тестовая выдача", ecdm::PayoutReplyLength, ecdm::PayoutReplyLength},
    {ecdm::Version, "Версия прошивки", ecdm::VersionReplyLength, ecdm::VersionReplyLength},
    // Never sent: named for the log only.
    {ecdm::LastResult, "Последний результат"},
    {ecdm::SensorDiagnostic, "Диагностика сенсоров"},
    {ecdm::GetTransparency, "Запрос прозрачности"},
    {ecdm::SetTransparency, "Установка прозразчности"},
    {ecdm::GetOrder, "Запрос порядка выдачи"},
    {ecdm::SetOrder, "Установка порядка выдачи"},
    {ecdm::GetLength, "Запрос длины"},
    {ecdm::SetLength, "Установка длины"},
};

// Sensor bytes X, Y, Z and W of the status reply.
constexpr int X = 0, Y = 1, Z = 2, W = 3;
const int kSensorPos[] = {ecdm::SensorXPos, ecdm::SensorYPos, ecdm::SensorZPos, ecdm::SensorWPos};

// The row {X, 4, 0x00001} reads: bit 4 of sensor byte X sets 0x00001 in the status word. A row
// without a cassette range applies from 0 to 255 cassettes.
const TStatusWordBit kStatusBits[] = {
    {X, 4, 0x00001}, {X, 0, 0x00002}, {X, 1, 0x00004}, {X, 5, 0x00008}, {X, 2, 0x00010},
    {X, 3, 0x00020}, {Y, 0, 0x00040}, {Y, 1, 0x00080}, {Z, 0, 0x00100}, {Z, 1, 0x00200},
    {Z, 3, 0x00400}, {Z, 2, 0x00800}, {Z, 4, 0x01000},
    // Only on a model with more than one cassette.
    {W, 0, 0x02000, 2}, {W, 1, 0x04000, 2}, {W, 3, 0x08000, 2}, {W, 2, 0x10000, 2}, {W, 4, 0x20000, 2},
};

const TStatusWordMasks kStatusMasks[] = {{2, ecdm::FaultBits, ecdm::NotReadyBits}};

// In the order of TDispenserConsts.
const TDispenserConsts kConsts{ecdm::DeviceId, DispenserCodes({ecdm::Good}),
                               DispenserCodes({ecdm::ExitSensorJam, ecdm::ExitSensorJamOther}), ecdm::Reset,
                               ecdm::Status, ecdm::Version, {ecdm::Dispense, ecdm::Dispense}, ecdm::Dispense,
                               kCommands, kSensorPos, kStatusBits, kStatusMasks};

} // namespace

TECDMDispenser::TECDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount)
    : TDispenser(std::move(storage), kConsts, cassetteCount)
{
}

// ------------------------------------------------------------------ commands

int TECDMDispenser::TestDispense(quint8 cassette)
{
    // SendRequest returns nothing and writes nothing during an exchange, so the caller learns of a
    // busy link from this check.
    if (Busy())
        return -1;
    if (cassette > 1)
        return -2;
    SendRequest(ecdm::Test, cassette == 0 ? 1 : 0, cassette == 1 ? 1 : 0);
    return 0;
}

// One command serves both cassettes in this family, so the first split step is an ordinary
// one-cassette payout; OnReply tells it apart by SplitPayout, not by the command.
int TECDMDispenser::StartSplitWith(quint8 count0) { return DispenseOne(0, count0); }

int TECDMDispenser::DispenseCassette(quint8 cassette, quint8 count)
{
    DispenseOne(cassette, count);
    return 0;
}

// ------------------------------------------------------------------ frames

bool TECDMDispenser::BuildPacket(quint8 command, quint8 count0, quint8 count1)
{
    QByteArray data;
    switch (command) {
    case ecdm::Status:
    case ecdm::Reset: break;
    case ecdm::Dispense:
    case ecdm::Test:
        if (count0 > MaxNotesPerRequest || count1 > MaxNotesPerRequest)
            return false;
        // With the offset of 0x20, counts of 5 and 0 go out as 0x25 and 0x20.
        data.append(char(EncodeOffset(count0))).append(char(EncodeOffset(count1)));
        data.append(QByteArray(ecdm::PayoutSpacers, char(ecdm::Spacer)));
        break;
    case ecdm::Version: data.append(char(ecdm::VersionArgument)); break;
    default: return false;
    }
    Request = BuildHostFrame(Consts.DeviceId, command, data);
    return true;
}

bool TECDMDispenser::ReplyFieldsSound()
{
    const quint8 command = ByteAt(Reply, ReplyCommandPos);
    if (command != ecdm::Dispense && command != ecdm::Test)
        return true;
    quint8 n = 0;
    return DecodeOffset(Reply, ecdm::Exited0Pos, n) && DecodeOffset(Reply, ecdm::Rejected0Pos, n) &&
           DecodeOffset(Reply, ecdm::Exited1Pos, n) && DecodeOffset(Reply, ecdm::Rejected1Pos, n);
}

void TECDMDispenser::ParsePayout()
{
    // Set before the request check below, because the base OnReply judges the error byte even when
    // the reply answers another request.
    ReplyError = ByteAt(Reply, ecdm::ErrorPos);
    quint8 exited0 = 0, rejected0 = 0, exited1 = 0, rejected1 = 0;
    // The results can go unused: ReplyFieldsSound tries the same four decodings and reports a
    // reply where one of them fails.
    DecodeOffset(Reply, ecdm::Exited0Pos, exited0);
    DecodeOffset(Reply, ecdm::Rejected0Pos, rejected0);
    DecodeOffset(Reply, ecdm::Exited1Pos, exited1);
    DecodeOffset(Reply, ecdm::Rejected1Pos, rejected1);
    // A reply to some other request says nothing about the notes of this one.
    if (!AnswersRequest())
        return;
    RecordPayout(0, ByteAt(Reply, ecdm::Status0Pos), exited0, rejected0, true);
    RecordPayout(1, ByteAt(Reply, ecdm::Status1Pos), exited1, rejected1, true);
    SaveStat();
}

bool TECDMDispenser::ParseReply()
{
    // Comes first because AnswersRequest, which ParsePayout calls, compares this field.
    ReplyCommand = ByteAt(Reply, ReplyCommandPos);
    switch (ReplyCommand) {
    case ecdm::Status:
        ReplyError = ByteAt(Reply, ecdm::ErrorPos);
        StatusWord = StatusWordOfReply();
        return true;
    case ecdm::Reset: ReplyError = ByteAt(Reply, ecdm::ErrorPos); return true;
    case ecdm::Dispense:
    case ecdm::Test: ParsePayout(); return true;
    case ecdm::Version: {
        ReplyError = ByteAt(Reply, ecdm::VersionErrorPos);
        QString text = QString::fromLatin1(Reply.mid(ecdm::VersionTextPos, 4)) + u' ';
        // Each byte loses 0x30 and is printed in hex: 0x31 becomes 1 and 0x3A becomes A.
        for (int i = 0; i < 4; ++i)
            text += QString::number(quint8(ByteAt(Reply, ecdm::VersionDigitsPos + i) - 0x30), 16).toUpper();
        VersionText = text;
        return true;
    }
    default: return false;
    }
}

void TECDMDispenser::OnReply()
{
    if (AnswersRequest()) {
        // In a split payout this reply covers one step, so ContinueSplitPayout takes over and no
        // sum is reported from here.
        if (ReplyCommand == ecdm::Dispense && ExitSensorProtection && SplitPayout)
            ContinueSplitPayout();
        else if (ReplyCommand == ecdm::Dispense || ReplyCommand == ecdm::Test)
            DoDispensed(ReportedSum());
    }
    // Called last, so the notes paid are reported before OnError is raised for a payout that ended
    // in an error.
    TDispenser::OnReply();
}

// ------------------------------------------------------------------ model

TECDM200::TECDM200(std::unique_ptr<TDispenserStatStorage> storage) : TECDMDispenser(std::move(storage), 2)
{
    LoadStatLogged();
}

// Released while virtual calls still resolve to this class, which they no longer do in a base
// destructor.
TECDM200::~TECDM200() { ReleaseStorage(); }
