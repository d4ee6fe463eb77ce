#include "ECDMDispenser.h"

#include "PuloonProtocol.h"

using namespace puloon;

namespace {

TDispenserConsts EcdmConsts()
{
    TDispenserConsts c;
    c.DeviceId = ecdm::DeviceId;
    c.SuccessCodes.set(ecdm::Good);
    c.ExitSensorCodes.set(ecdm::ExitSensorJam).set(ecdm::ExitSensorJamOther);
    c.DispenseOneCommand = {ecdm::Dispense, ecdm::Dispense};
    c.DispenseBothCommand = ecdm::Dispense;
    return c;
}

bool Bit(quint8 value, int n) { return (value >> n) & 1; }

} // namespace

TECDMDispenser::TECDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount)
    : TDispenser(std::move(storage), EcdmConsts(), cassetteCount)
{
}

// ------------------------------------------------------------------ commands

int TECDMDispenser::Reset() { return SendPlainRequest(ecdm::Reset); }

int TECDMDispenser::RequestVersion() { return SendPlainRequest(ecdm::Version); }

int TECDMDispenser::RequestStatus() { return SendPlainRequest(ecdm::Status); }

int TECDMDispenser::TestDispense(quint8 cassette)
{
    if (Busy())
        return -1;
    if (cassette > 1)
        return -2;
    SendRequest(ecdm::Test, cassette == 0 ? 1 : 0, cassette == 1 ? 1 : 0);
    return 0;
}

int TECDMDispenser::DispenseOne(quint8 cassette, quint8 count)
{
    return SendDispenseOne(cassette, count, ecdm::Dispense);
}

int TECDMDispenser::DispenseTwo(quint8 count0, quint8 count1)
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
            return DispenseOne(0, count0);
        }
    }
    Log(QStringLiteral("[Disp]: Отправляем команду на выплату ") + QString::number(count0) +
        QStringLiteral(" банкнот из кассеты ") + QStringLiteral("0") + QStringLiteral(", ") +
        QString::number(count1) + QStringLiteral(" банкнот из кассеты ") + QStringLiteral("1"));
    SendRequest(ecdm::Dispense, count0, count1);
    return SentResult();
}

int TECDMDispenser::DispenseCassette(quint8 cassette, quint8 count)
{
    DispenseOne(cassette, count);
    return 0;
}

QString TECDMDispenser::CommandName(quint8 command)
{
    switch (command) {
    case ecdm::Status: return QStringLiteral("Статус");
    case ecdm::Reset: return QStringLiteral("Сброс");
    case ecdm::Dispense: return QStringLiteral("Выдача (многокассетная)");
    case ecdm::Test: return QStringLiteral("Тестовая выдача");
    case ecdm::Version: return QStringLiteral("Версия прошивки");
    case ecdm::LastResult: return QStringLiteral("Последний результат");
    case ecdm::SensorDiagnostic: return QStringLiteral("Диагностика сенсоров");
    case ecdm::GetTransparency: return QStringLiteral("Запрос прозрачности");
    case ecdm::SetTransparency: return QStringLiteral("Установка прозразчности");
    case ecdm::GetOrder: return QStringLiteral("Запрос порядка выдачи");
    case ecdm::SetOrder: return QStringLiteral("Установка порядка выдачи");
    case ecdm::GetLength: return QStringLiteral("Запрос длины");
    case ecdm::SetLength: return QStringLiteral("Установка длины");
    default: return TDispenser::CommandName(command);
    }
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
        data.append(char(EncodeOffset(count0))).append(char(EncodeOffset(count1)));
        data.append(QByteArray(ecdm::PayoutSpacers, char(ecdm::Spacer)));
        break;
    case ecdm::Version: data.append(char(ecdm::VersionArgument)); break;
    default: return false;
    }
    Request = BuildHostFrame(Consts.DeviceId, command, data);
    return true;
}

quint8 TECDMDispenser::ReplyLength(quint8 command)
{
    switch (command) {
    case ecdm::Status: return ecdm::StatusReplyLength;
    case ecdm::Reset: return ecdm::ResetReplyLength;
    case ecdm::Dispense:
    case ecdm::Test: return ecdm::PayoutReplyLength;
    case ecdm::Version: return ecdm::VersionReplyLength;
    default: return 0;
    }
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
    ReplyError = ByteAt(Reply, ecdm::ErrorPos);
    quint8 exited0 = 0, rejected0 = 0, exited1 = 0, rejected1 = 0;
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
    ReplyCommand = ByteAt(Reply, ReplyCommandPos);
    switch (ReplyCommand) {
    case ecdm::Status:
        ReplyError = ByteAt(Reply, ecdm::ErrorPos);
        StatusWord = StatusWordOf(ByteAt(Reply, ecdm::SensorXPos), ByteAt(Reply, ecdm::SensorYPos),
                                  ByteAt(Reply, ecdm::SensorZPos), ByteAt(Reply, ecdm::SensorWPos));
        return true;
    case ecdm::Reset: ReplyError = ByteAt(Reply, ecdm::ErrorPos); return true;
    case ecdm::Dispense:
    case ecdm::Test: ParsePayout(); return true;
    case ecdm::Version: {
        ReplyError = ByteAt(Reply, ecdm::VersionErrorPos);
        QString text = QString::fromLatin1(Reply.mid(ecdm::VersionTextPos, 4)) + u' ';
        for (int i = 0; i < 4; ++i)
            text += QString::number(quint8(ByteAt(Reply, ecdm::VersionDigitsPos + i) - 0x30), 16).toUpper();
        VersionText = text;
        return true;
    }
    default: return false;
    }
}

quint32 TECDMDispenser::StatusWordOf(quint8 x, quint8 y, quint8 z, quint8 w)
{
    quint32 s = 0;
    auto set = [&s](bool on, quint32 bit) {
        if (on)
            s |= bit;
    };
    set(Bit(x, 4), 0x00001);
    set(Bit(x, 0), 0x00002);
    set(Bit(x, 1), 0x00004);
    set(Bit(x, 5), 0x00008);
    set(Bit(x, 2), 0x00010);
    set(Bit(x, 3), 0x00020);
    set(Bit(y, 0), 0x00040);
    set(Bit(y, 1), 0x00080);
    set(Bit(z, 0), 0x00100);
    set(Bit(z, 1), 0x00200);
    set(Bit(z, 3), 0x00400);
    set(Bit(z, 2), 0x00800);
    set(Bit(z, 4), 0x01000);
    if (GetCassetteCount() > 1) {
        set(Bit(w, 0), 0x02000);
        set(Bit(w, 1), 0x04000);
        set(Bit(w, 3), 0x08000);
        set(Bit(w, 2), 0x10000);
        set(Bit(w, 4), 0x20000);
    }
    return s;
}

bool TECDMDispenser::HasError() { return GetCassetteCount() != 2 || (StatusWord & 0x633E) != 0; }

bool TECDMDispenser::IsReady() { return GetCassetteCount() == 2 && (StatusWord & 0x31801) == 0; }

void TECDMDispenser::OnReply()
{
    if (AnswersRequest()) {
        if (ReplyCommand == ecdm::Dispense && ExitSensorProtection && SplitPayout)
            ContinueSplitPayout();
        else if (ReplyCommand == ecdm::Dispense || ReplyCommand == ecdm::Test)
            DoDispensed(ReportedSum());
    }
    TDispenser::OnReply();
}

// ------------------------------------------------------------------ model

TECDM200::TECDM200(std::unique_ptr<TDispenserStatStorage> storage) : TECDMDispenser(std::move(storage), 2)
{
    try {
        LoadStat();
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

TECDM200::~TECDM200() { ReleaseStorage(); }
