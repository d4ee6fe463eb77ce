/*
 * Runs the note recycler on top of the command and poll layer of TSSPCustomDevice. Small command
 * methods send requests, HandleReply stores the answers in Setup, and RunProgram queues longer
 * sequences by number for ExecuteProgram. Poll events reach PollEvent, which follows a note
 * through escrow, credit and storage and hands payout amounts to Progress and PayoutStopped.
 * PayoutData turns the device's running totals into steps and lets an operation end just once, in
 * EndOperation. Setup has to be read before channel lookups, level queries and route commands are
 * of use, because they take their values and multiplier from it.
 */
#include "NV200SmartPayout.h"

#include "ErrorHandling.h"
#include "ExceptionHook.h"
#include "SSPConnection.h"
#include "SecretsFile.h"
#include "TextCodec.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Drops the text when there is no FileLog, so callers need not check for one.
void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

// Lowest byte first, whatever the byte order of the host: 50000 is 0xC350 and goes out as 50 C3 00
// 00.
void PutLE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void PutLE16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

/// The first three characters of a currency code, padded with zero bytes.
QByteArray CurrencyBytes(const QString &currency)
{
    QByteArray out = TextCodec::ToAnsi(currency.left(3));
    out.append(QByteArray(3 - out.size(), '\0'));
    return out;
}

quint32 LE(const QByteArray &data, int at, int n) { return TSSPUtils::BytesToIntLE(data.mid(at, n), n); }

QString Text(const QByteArray &data, int at, int n) { return TSSPUtils::BytesToString(data.mid(at, n), n); }

// Weak, so it does not keep the device alive by itself: the device goes with its last holder, and
// the next AcquireDevice builds a new one.
std::weak_ptr<TNV200Device> g_shared;

/// Watchdog ticks of every device, for the periodic state line.
int g_watchdogTotal = 0;
// The ticks of several devices add up in one counter, so the state line comes after about ten
// minutes with one device and about five with two.
constexpr int kWatchdogReportMs = 600000;

} // namespace

// Two codes, peCannotPayExact and peNothingToPay, share one text, so compare codes and not texts.
// An unknown code is shown by its number.
QString NV200PayoutErrorText(quint8 code)
{
    switch (code) {
    case peNone: return QStringLiteral("Нет ошибки");
    case peNotEnoughValue: return QStringLiteral("В устройстве недостаточно банкнот для выдачи");
    case peCannotPayExact: return QStringLiteral("Сумму нельзя выдать имеющимися банкнотами");
    case peDeviceBusy: return QStringLiteral("Устройство выдачи занято");
    case peDeviceDisabled: return QStringLiteral("Устройство выдачи отключено");
    case peRefused: return QStringLiteral("Устройство отклонило команду выдачи");
    case peNoAnswer: return QStringLiteral("Устройство не ответило на команду выдачи");
    case peJammed: return QStringLiteral("Замятие банкноты при выдаче");
    case peStopped: return QStringLiteral("Устройство прервало выдачу");
    case pePortClosed: return QStringLiteral("Порт устройства закрыт во время выдачи");
    case peTimeLimit: return QStringLiteral("Выдача не завершилась за отведенное время");
    case peNothingToPay: return QStringLiteral("Сумму нельзя выдать имеющимися банкнотами");
    case peProgramFailed: return QStringLiteral("Ошибка программы выдачи");
    case peNotStored: return QStringLiteral("Выдачу не удалось сохранить, команда не отправлена");
    default: return QStringLiteral("Неизвестная ошибка выдачи %1").arg(code);
    }
}

// ------------------------------------------------------------------ payout bookkeeping

void TPayoutIntermediateData::Reset()
{
    Plan.clear();
    Paid = 0;
    Requested = 0;
    StartTime = QDateTime();
    EndTime = QDateTime();
    Error = peNone;
}

// Throws before anything is changed if an operation is still active. Requested is left as it is,
// unlike in Reset.
void TPayoutIntermediateData::Start(const TxPayoutList &plan)
{
    if (IsActive())
        throw ESSPDevice(QStringLiteral("Payout already active"));
    Plan = plan;
    Paid = 0;
    StartTime = QDateTime::currentDateTime();
    EndTime = QDateTime();
    Error = peNone;
}

// Sets the end time alone: Plan, Paid and Requested stay readable for the final report that
// EndOperation builds.
void TPayoutIntermediateData::Finish()
{
    EndTime = QDateTime::currentDateTime();
}

// The two times encode three states: no start means idle, a start without an end means active, and
// both mean finished.
bool TPayoutIntermediateData::IsActive() const
{
    return StartTime.isValid() && !EndTime.isValid();
}

// The device reports running totals, not steps. With Paid at 500, a total of 700 returns 200, the
// same total again returns 0, and a lower one returns 0 without moving Paid back.
qint32 TPayoutIntermediateData::Advance(qint32 total)
{
    const qint32 d = total - Paid;
    if (d > 0) {
        Paid = total;
        return d;
    }
    return 0;
}

qint32 TPayoutIntermediateData::Update(const TPayoutList &list)
{
    qint32 d = 0;
    for (const TPayoutItem &item : list)
        d = Advance(item.Value);
    return d;
}

// ------------------------------------------------------------------ device

std::shared_ptr<TNV200Device> TNV200Device::AcquireDevice()
{
    std::shared_ptr<TNV200Device> device = g_shared.lock();
    if (!device) {
        // The key is loaded only when a device is built; later callers share the existing one for
        // as long as somebody holds it.
        device = std::make_shared<TNV200Device>(TSSPFixedKey::Load(SecretsFile::Path()));
        g_shared = device;
    }
    return device;
}

TNV200Device::TNV200Device(const TSSPFixedKey &fixedKey)
    : TSSPCustomDevice(fixedKey),
      m_programQueue(std::make_unique<TExchangeMessageQueue>()),
      m_watchdog(std::make_unique<QTimer>())
{
    m_programQueue->OnMessage = [this](TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) {
        ExecuteProgram(sender, msg);
    };
    m_watchdog->setInterval(kWatchdogMs);
    QObject::connect(m_watchdog.get(), &QTimer::timeout, [this] {
        // Nothing may be thrown out of a slot into Qt's event loop, so both handlers end the
        // exception here and the timer goes on ticking.
        try {
            Watchdog();
        } catch (const std::exception &e) {
            HandleUnhandledException(QStringLiteral("NV200 watchdog"), e);
        } catch (...) {
            HandleUnhandledException(QStringLiteral("NV200 watchdog"));
        }
    });
    m_watchdog->start();
}

TNV200Device::~TNV200Device()
{
    // The timer and the queue both hold callbacks that capture this, so they are silenced before
    // the other members go.
    m_watchdog->stop();
    // Programs still waiting are dropped.
    m_programQueue.reset();
}

bool TNV200Device::ProgramsWaiting()
{
    return m_programQueue->Count() > 0;
}

void TNV200Device::SetEnabled(bool value)
{
    // A call before initialisation is dropped, not remembered: m_enabled keeps its old value and
    // the caller has to ask again later.
    if (value == m_enabled || !m_initialised)
        return;
    // Holds the wanted state from the moment of the call, before the queued program has run.
    // Watchdog compares against it.
    m_enabled = value;
    RunProgram(value ? prEnable : prDisable, 0);
}

// A set bit lets a channel accept notes, with channel 1 in bit 0: channels 1 and 3 give 0x0005.
// Channels of another currency stay 0, and with loadOnly so do those not marked Recycle.
quint16 TNV200Device::InhibitMask(bool loadOnly) const
{
    quint16 mask = 0;
    for (const TNV200ChannelInfo &c : Setup.Channels) {
        if (c.Currency.compare(Currency, Qt::CaseInsensitive) != 0 || (loadOnly && !c.Recycle))
            continue;
        if (c.Number < 1 || c.Number > 16) {
            DayLog(QStringLiteral("[NV200 Device] Channel %1 lies beyond the 16 bits of the inhibit mask, left inhibited")
                       .arg(c.Number));
            continue;
        }
        mask |= quint16(1u << (c.Number - 1));
    }
    return mask;
}

// Turns a channel number, which starts at 1, into an index into Setup.Channels, which starts at 0.
// The result is -1 for an unknown number, so check it before indexing.
int TNV200Device::FindChannel(int number) const
{
    for (size_t i = 0; i < Setup.Channels.size(); ++i)
        if (Setup.Channels[i].Number == number)
            return int(i);
    return -1;
}

// Smallest value with at least one note in the recycler. 0 serves both as "none found yet" in the
// loop and as the result when there is nothing to pay with.
qint32 TNV200Device::MinAvailableValue(const TNV200SetupInfo &setup)
{
    qint32 best = 0;
    for (const TNV200ChannelInfo &c : setup.Channels)
        if (c.Level != 0 && c.Value > 0 && (best == 0 || c.Value < best))
            best = c.Value;
    return best;
}

// Takes as many of the largest notes as fit, then moves on down, and returns what is left
// uncovered. For 800 from one 500 and three 200s the plan is 1 x 500 and 1 x 200, and the result
// is 100. A caller has to look at the result, because the plan is filled even when it falls short.
qint32 TNV200Device::PlanPayout(const TNV200SetupInfo &setup, qint32 amount, TxPayoutList &plan)
{
    TxPayoutList items;
    for (const TNV200ChannelInfo &c : setup.Channels)
        items.push_back({c.Value, c.Currency, c.Level});
    // Selection sort: the first of the largest values goes first, so equal values keep their order.
    for (size_t i = 0; i < items.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < items.size(); ++j)
            if (items[j].Value > items[best].Value)
                best = j;
        if (best != i) {
            const TxPayoutItem picked = items[best];
            items.erase(items.begin() + qsizetype(best));
            items.insert(items.begin() + qsizetype(i), picked);
        }
    }
    qint32 rest = amount;
    for (TxPayoutItem &item : items) {
        // Keeps a zero value away from the division below. The zeroed Count also makes the last
        // loop leave the line out of the plan.
        if (item.Value <= 0 || rest <= 0) {
            item.Count = 0;
            continue;
        }
        const qint32 n = rest / item.Value;
        // Count comes in as the number of notes held and goes out as the number to pay. It can
        // only shrink here, so the cast to 16 bits loses nothing.
        item.Count = quint16(std::min<qint32>(n, item.Count));
        rest -= qint32(item.Count) * item.Value;
    }
    plan.clear();
    for (const TxPayoutItem &item : items)
        if (item.Count != 0)
            plan.push_back(item);
    return rest;
}

// One count byte, then nine bytes per line, then the closing mode byte. Two notes of 500 RUB give
// 01, 02 00, 50 C3 00 00, 52 55 42 and the mode byte. A plan that cannot be encoded throws, so no
// part of it is sent.
QByteArray TNV200Device::PayoutRequestData(const TxPayoutList &plan)
{
    if (plan.size() > 255)
        throw ESSPDevice(QStringLiteral("Payout plan of %1 lines").arg(plan.size()));
    QByteArray data;
    data.append(char(plan.size()));
    for (const TxPayoutItem &item : plan) {
        // Computed in 64 bits so that the range check below sees the true product. The factor is a
        // fixed 100, matching the division in ReadAmount, and not the multiplier from Setup.
        const qint64 hundredths = qint64(item.Value) * 100;
        if (item.Value < 0 || hundredths > 0xFFFFFFFFll)
            throw ESSPDevice(QStringLiteral("Payout value %1 out of range").arg(item.Value));
        PutLE16(data, item.Count);
        PutLE32(data, quint32(hundredths));
        data.append(CurrencyBytes(item.Currency));
    }
    data.append(char(ssp::kPayoutForReal));
    return data;
}

QString TNV200Device::ProgramName(quint16 program)
{
    switch (program) {
    case prInit: return QStringLiteral("INIT");
    case prEnable: return QStringLiteral("ENABLE");
    case prDisable: return QStringLiteral("DISABLE");
    case prPayout: return QStringLiteral("PAYOUT");
    case prGetInfo: return QStringLiteral("GET_INFO");
    case prEmpty: return QStringLiteral("EMPTY");
    case prReenable: return QStringLiteral("REENABLE");
    case prDone: return QStringLiteral("DONE");
    default: return QStringLiteral("Unknown program $") + QStringLiteral("%1").arg(program, 4, 16, QChar(u'0')).toUpper();
    }
}

// Returns true when the program was queued, which says nothing about its having run. Repeats that
// would add nothing are refused; programs that fall to the default branch, INIT and PAYOUT among
// them, are queued on every call.
bool TNV200Device::RunProgram(quint16 program, qint32 param1, qint32 param2)
{
    const QString name = ProgramName(program);
    const QString ignore = QStringLiteral("[NV200 Device] Ignore call execute program ") + name;
    switch (program) {
    case prEnable:
    case prDisable:
    case prGetInfo:
    case prReenable:
        // An empty queue is part of the condition because order matters: with ENABLE running and
        // DISABLE waiting, a new ENABLE must still be queued, or DISABLE would have the last word.
        if (m_running == program && !ProgramsWaiting()) {
            DayLog(ignore + QStringLiteral(" cause this program runing now and the queue is empty"));
            return false;
        }
        if (m_programQueue->LastKind() == program) {
            DayLog(ignore + QStringLiteral(" cause same program is in the tail of queue"));
            return false;
        }
        break;
    case prEmpty:
        // Stricter than the group above: a running EMPTY blocks another one even when other
        // programs are waiting behind it.
        if (m_running == program) {
            DayLog(ignore + QStringLiteral(" cause this program runing now"));
            return false;
        }
        if (m_programQueue->LastKind() == program) {
            DayLog(ignore + QStringLiteral(" cause same program is in the tail of queue"));
            return false;
        }
        break;
    default:
        break;
    }
    DayLog(QStringLiteral("[NV200 Device] Call execute program ") + name);
    m_programQueue->Post(std::make_unique<TSSPExchangeMessage>(quint8(program), param1, param2, 0));
    return true;
}

// ------------------------------------------------------------------ commands

QByteArray TNV200Device::DenominationData(qint32 value, const QString &currency) const
{
    // Scaled by the multiplier from the setup reply: 500 with a multiplier of 100 becomes 50000.
    // An empty result means the value does not fit; otherwise it is seven bytes, the length
    // HandleReply expects when it reads the request back.
    const qint64 deviceValue = qint64(value) * Setup.RealValueMultiplier;
    if (value < 0 || deviceValue > 0xFFFFFFFFll)
        return {};
    QByteArray data;
    PutLE32(data, quint32(deviceValue));
    data.append(CurrencyBytes(currency));
    return data;
}

int TNV200Device::Disable() { return SendCommand(ssp::kDisable); }
int TNV200Device::RejectNote() { return SendCommand(ssp::kRejectNote); }
int TNV200Device::Enable() { return SendCommand(ssp::kEnable); }

int TNV200Device::DisablePayoutDevice()
{
    // Set before sending and whatever the outcome, so the flag tells what was last asked for, not
    // what the device confirmed.
    m_payoutDeviceOn = false;
    return SendCommand(ssp::kDisablePayoutDevice);
}

int TNV200Device::EnablePayoutDevice()
{
    m_payoutDeviceOn = true;
    return SendCommand(ssp::kEnablePayoutDevice);
}

int TNV200Device::SetupRequest() { return SendCommand(ssp::kSetupRequest); }

int TNV200Device::SetInhibits(quint16 mask)
{
    QByteArray data;
    PutLE16(data, mask);
    return SendCommand(ssp::kSetInhibits, data);
}

// Sends the question only; the level itself lands in the matching channel through HandleReply. A
// value that cannot be encoded returns -1 with nothing sent.
int TNV200Device::GetDenominationLevel(qint32 value, const QString &currency)
{
    m_queriedValue = value;
    const QByteArray data = DenominationData(value, currency);
    if (data.isEmpty()) {
        DayLog(QStringLiteral("[NV200 Device] Note value %1 does not fit the device's 32 bits").arg(value));
        return -1;
    }
    return SendCommand(ssp::kGetDenominationLevel, data);
}

int TNV200Device::GetDenominationRoute(qint32 value, const QString &currency)
{
    m_queriedValue = value;
    const QByteArray data = DenominationData(value, currency);
    if (data.isEmpty()) {
        DayLog(QStringLiteral("[NV200 Device] Note value %1 does not fit the device's 32 bits").arg(value));
        return -1;
    }
    return SendCommand(ssp::kGetDenominationRoute, data);
}

// Route 0 keeps notes of this value for payout, 1 sends them to the cashbox. The route byte goes
// in front of the seven denomination bytes, so this request is eight bytes long.
int TNV200Device::SetDenominationRoute(qint32 value, const QString &currency, quint8 route)
{
    if (route > 1) {
        DayLog(QStringLiteral("[SMARTPAYOUT] Route %1 of %2%3 is neither payout nor cashbox").arg(route).arg(value).arg(currency));
        return -1;
    }
    const QByteArray data = DenominationData(value, currency);
    if (data.isEmpty()) {
        DayLog(QStringLiteral("[NV200 Device] Note value %1 does not fit the device's 32 bits").arg(value));
        return -1;
    }
    DayLog(QStringLiteral("[SMARTPAYOUT] %1%2 route to %3")
               .arg(value)
               .arg(currency, route == 0 ? QStringLiteral("payout") : QStringLiteral("cashbox")));
    return SendCommand(ssp::kSetDenominationRoute, QByteArray(1, char(route)) + data);
}

int TNV200Device::GetMinimumPayout(const QString &currency)
{
    return SendCommand(ssp::kGetMinimumPayout, CurrencyBytes(currency));
}

// The data is built before SendCommand is entered, so an exception from PayoutRequestData means
// that no payout command went out.
int TNV200Device::PayoutByDenomination(const TxPayoutList &plan)
{
    return SendCommand(ssp::kPayoutByDenomination, PayoutRequestData(plan));
}

int TNV200Device::SmartEmpty() { return SendCommand(ssp::kSmartEmpty); }

int TNV200Device::ConfigureBezel(quint8 red, quint8 green, quint8 blue, bool volatileSetting)
{
    QByteArray data;
    data.append(char(red));
    data.append(char(green));
    data.append(char(blue));
    data.append(char(volatileSetting ? 0 : 1));
    return SendCommand(ssp::kConfigureBezel, data);
}

// Takes an index as returned by FindChannel, not a channel number. A -1 from a failed lookup is
// caught by the range check, as is any index while no setup has been read.
int TNV200Device::GetChannelLevel(int index)
{
    if (index < 0 || index >= int(Setup.Channels.size())) {
        DayLog(QStringLiteral("[NV200 Device] Channel index %1 out of range").arg(index));
        return -1;
    }
    return GetDenominationLevel(Setup.Channels[size_t(index)].Value, Setup.Channels[size_t(index)].Currency);
}

int TNV200Device::GetChannelRoute(int index)
{
    if (index < 0 || index >= int(Setup.Channels.size())) {
        DayLog(QStringLiteral("[NV200 Device] Channel index %1 out of range").arg(index));
        return -1;
    }
    return GetDenominationRoute(Setup.Channels[size_t(index)].Value, Setup.Channels[size_t(index)].Currency);
}

// Does not touch Route in the channel: that field is filled from the device's answer to a route
// query, so ask again to see the new state.
int TNV200Device::SetChannelRoute(int index, quint8 route)
{
    if (index < 0 || index >= int(Setup.Channels.size())) {
        DayLog(QStringLiteral("[NV200 Device] Channel index %1 out of range").arg(index));
        return -1;
    }
    const TNV200ChannelInfo &c = Setup.Channels[size_t(index)];
    DayLog(FormatText(QStringLiteral("Set denomination route. Bill %d, route %d"), {c.Value, int(route)}));
    return SetDenominationRoute(c.Value, c.Currency, route);
}

// ------------------------------------------------------------------ replies

int TNV200Device::HandleReply(const TSSPMessage &reply)
{
    // The base class goes first and 0 means the reply is dealt with. Below, a malformed answer
    // also counts as dealt with: it is logged and the stored data stays as it was. Only a command
    // unknown to both gives -1.
    if (TSSPCustomDevice::HandleReply(reply) == 0)
        return 0;
    const TSSPMessage &request = Request();
    // The channel a level or route answer is for is the one its own request named.
    auto requestedChannel = [&]() -> TNV200ChannelInfo * {
        // Seven bytes is what DenominationData builds. The multiplier check also keeps zero out of
        // the remainder and division that follow.
        if (request.Data.size() != 7 || Setup.RealValueMultiplier <= 0)
            return nullptr;
        const quint32 deviceValue = LE(request.Data, 0, 4);
        // Must divide evenly: with a multiplier of 100, 50000 leads to the channel of 500, while
        // 50050 names no channel and the answer is ignored.
        if (deviceValue % quint32(Setup.RealValueMultiplier) != 0)
            return nullptr;
        const qint64 value = deviceValue / quint32(Setup.RealValueMultiplier);
        const QString currency = Text(request.Data, 4, 3);
        for (TNV200ChannelInfo &c : Setup.Channels)
            if (c.Value == value && c.Currency == currency)
                return &c;
        return nullptr;
    };
    switch (request.Command) {
    case ssp::kSetupRequest: {
        QString why;
        TNV200SetupInfo parsed;
        if (!parsed.Parse(reply.Data, &why)) {
            DayLog(QStringLiteral("[NV200 Device] Setup reply refused: ") + why);
            return 0;
        }
        // Replaces the whole channel list, so Level, Route and Recycle fall back to their defaults
        // and have to be filled in again after each setup.
        Setup = std::move(parsed);
        return 0;
    }
    case ssp::kGetDenominationLevel: {
        if (reply.Data.size() != 2) {
            DayLog(QStringLiteral("[NV200 Device] Level reply of %1 bytes, 2 expected").arg(reply.Data.size()));
            return 0;
        }
        if (TNV200ChannelInfo *c = requestedChannel())
            c->Level = TSSPUtils::BytesToWord(reply.Data);
        return 0;
    }
    case ssp::kGetDenominationRoute: {
        if (reply.Data.size() != 1) {
            DayLog(QStringLiteral("[NV200 Device] Route reply of %1 bytes, 1 expected").arg(reply.Data.size()));
            return 0;
        }
        const quint8 route = quint8(reply.Data[0]);
        if (route > 1) {
            DayLog(QStringLiteral("[NV200 Device] Route reply %1 is neither payout nor cashbox").arg(route));
            return 0;
        }
        if (TNV200ChannelInfo *c = requestedChannel()) {
            c->Route = route;
            DayLog(FormatText(QStringLiteral("GET Denomination route reply. Bill %d route %d"), {c->Value, int(route)}));
        }
        return 0;
    }
    default:
        return -1;
    }
}

// ------------------------------------------------------------------ poll events

bool TNV200Device::ReadAmount(const QByteArray &data, TPayoutItem &item)
{
    // Expects a count byte followed by that many records, and refuses data too short for the
    // count. Only the first record is read: amount in bytes 1 to 4, currency in 5 to 7.
    if (data.isEmpty())
        return false;
    const int n = quint8(data[0]);
    if (n < 1 || data.size() < 1 + ssp::kAmountRecord * n)
        return false;
    // Hundredths to whole units: 50 C3 00 00 gives 500. After the division even the largest 32-bit
    // amount fits a qint32.
    item.Value = qint32(LE(data, 1, 4) / 100);
    item.Currency = Text(data, 5, 3);
    return true;
}

// Guesses which notes make up a step, largest first, from those still expected in m_notesLeft.
// With one 500 and two 200s left, a step of 700 gives 500 and 200; a step of 300 cannot be made up
// and gives an empty list.
std::vector<qint32> TNV200Device::SplitIntoNotes(qint32 delta)
{
    std::vector<std::pair<qint32, int>> left = m_notesLeft;
    std::sort(left.begin(), left.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<qint32> notes;
    qint32 rest = delta;
    for (auto &[value, count] : left)
        while (value > 0 && count > 0 && rest >= value) {
            notes.push_back(value);
            rest -= value;
            --count;
        }
    // The search ran on a copy, so leaving here keeps m_notesLeft whole. Notes are taken off it
    // below, once the full step is explained.
    if (rest != 0 || notes.empty())
        return {};
    for (qint32 value : notes)
        for (auto &entry : m_notesLeft)
            if (entry.first == value && entry.second > 0) {
                --entry.second;
                break;
            }
    return notes;
}

void TNV200Device::ParsePoll(const QByteArray &data)
{
    // The base class goes through the reply first, so OnPolled listeners see the state it left
    // behind.
    TSSPCustomDevice::ParsePoll(data);
    if (OnPolled)
        OnPolled(this);
}

// The first switch just tracks whether a note is moving; the second does the work. An accepted
// note is read, credited and then stacked or stored, and it is booked at that last step, not at
// the credit.
void TNV200Device::PollEvent(quint8 code, const QByteArray &data)
{
    const quint8 first = data.isEmpty() ? 0 : quint8(data[0]);
    switch (code) {
    case ssp::evReadNote:
    case ssp::evCreditNote:
    case ssp::evNoteStacking:
    case ssp::evNoteRejecting:
        m_inTransport = true;
        break;
    case ssp::evNoteStacked:
    case ssp::evNoteStoredInPayout:
    case ssp::evNoteRejected:
    case ssp::evFraudAttempt:
        m_inTransport = false;
        break;
    default:
        break;
    }
    switch (code) {
    case ssp::evReadNote: {
        // A new reading ends the previous note's story, so a credit left over from it must not be
        // booked for this one.
        PendingChannel = -1;
        if (first == 0)
            break;
        // The same channel again is taken for the same note still held, so escrow is announced
        // once. That is why m_escrowChannel has to go back to 0 when a note leaves: the next note
        // of that channel would otherwise pass unnoticed.
        if (m_escrowChannel == first)
            break;
        // Another channel while one is still held means the earlier note is gone without a report,
        // so it is told as returned before the new one.
        if (m_escrowChannel != 0) {
            const int was = FindChannel(m_escrowChannel);
            if (was >= 0 && OnNoteReturned)
                OnNoteReturned(this, Setup.Channels[size_t(was)]);
        }
        m_escrowChannel = first;
        const int index = FindChannel(first);
        if (index < 0) {
            DayLog(QStringLiteral("[NV200 Device] Note read in channel %1, which the setup does not have").arg(first));
            break;
        }
        if (OnNoteEscrow)
            OnNoteEscrow(this, Setup.Channels[size_t(index)]);
        break;
    }
    case ssp::evCreditNote:
        if (!data.isEmpty())
            PendingChannel = first;
        break;
    case ssp::evNoteRejected:
    case ssp::evFraudAttempt:
        if (m_escrowChannel != 0) {
            const int index = FindChannel(m_escrowChannel);
            // Cleared before the callback, so a second rejection event for this note reports
            // nothing.
            m_escrowChannel = 0;
            if (index >= 0 && OnNoteReturned)
                OnNoteReturned(this, Setup.Channels[size_t(index)]);
        }
        break;
    case ssp::evNoteStacked:
    case ssp::evNoteStoredInPayout: {
        // No credit is waiting, so nothing may be booked, though a note still in escrow has to be
        // closed for the listeners.
        if (PendingChannel < 0) {
            if (m_escrowChannel != 0) {
                // Reported gone without a credit: the device owes the player nothing for it.
                DayLog(QStringLiteral("[NV200 Device] Note of channel %1 went in without a credit").arg(m_escrowChannel));
                const int index = FindChannel(m_escrowChannel);
                m_escrowChannel = 0;
                if (index >= 0 && OnNoteReturned)
                    OnNoteReturned(this, Setup.Channels[size_t(index)]);
            }
            break;
        }
        const int index = FindChannel(PendingChannel);
        if (index >= 0) {
            // Both marks are cleared before the listeners run: a repeated event then finds
            // PendingChannel at -1 and the note is not booked twice.
            m_escrowChannel = 0;
            PendingChannel = -1;
            NoteEvent({Setup.Channels[size_t(index)], code == ssp::evNoteStoredInPayout});
        } else {
            DayLog(QStringLiteral("[NV200 Device] Credited channel %1 is not in the setup").arg(PendingChannel));
        }
        // The levels are read with the payout unit held still; GET_INFO lets it go again.
        if (PayoutMode)
            DisablePayoutDevice();
        RunProgram(prGetInfo);
        break;
    }
    case ssp::evDispensing:
    case ssp::evSmartEmptying: {
        const bool empty = code == ssp::evSmartEmptying;
        // Emptying events count only during an emptying operation, and dispensing events whenever
        // there is none. Dispensing can therefore get through with no payout started, which
        // PayoutProgress has its own log line for.
        if (empty != (m_operation == opEmpty))
            break;
        TPayoutItem item;
        if (ReadAmount(data, item))
            Progress(item);
        break;
    }
    case ssp::evDispensed:
        if (m_operation == opPayout)
            PayoutStopped(code, data, peNone);
        break;
    case ssp::evSmartEmptied:
        if (m_operation == opEmpty)
            PayoutStopped(code, data, peNone);
        RunProgram(prGetInfo);
        break;
    case ssp::evJammed:
        // Jams and halts can come at any time; PayoutStopped ignores them unless an operation is
        // active.
        PayoutStopped(code, data, peJammed);
        break;
    case ssp::evHalted:
    case ssp::evTimeout:
    case ssp::evErrorDuringPayout:
        PayoutStopped(code, data, peStopped);
        break;
    case ssp::evIncompletePayout:
        if (data.size() >= 1 + ssp::kIncompleteRecord && quint8(data[0]) >= 1)
            DayLog(QStringLiteral("[SmartPayout] Незавершенная выдача: выдано %1, запрошено %2")
                       .arg(LE(data, 1, 4) / 100)
                       .arg(LE(data, 5, 4) / 100));
        if (PayoutData.IsActive() && data.size() >= 1 + ssp::kIncompleteRecord && quint8(data[0]) >= 1) {
            // The record here holds paid, requested and currency. Cutting out bytes 5 to 8, the
            // requested amount, leaves the layout ReadAmount takes.
            QByteArray paid = data.left(5) + data.mid(9, 3);
            // Just one record was copied, so a larger count from the device would make ReadAmount
            // refuse the data as too short.
            paid[0] = 1;
            PayoutStopped(code, paid, peStopped);
        }
        break;
    case ssp::evEmptied:
        RunProgram(prGetInfo);
        break;
    default:
        break;
    }
}

void TNV200Device::Progress(const TPayoutItem &item)
{
    // Taken before Advance overwrites Paid. From 500 to a reported 1200 the step is 700; split
    // into 500 and 200 it is told as totals of 1000 and 1200.
    const qint32 before = PayoutData.Paid;
    const qint32 d = PayoutData.Advance(item.Value);
    if (d <= 0)
        return;
    // A step that moved several notes is told note by note.
    std::vector<qint32> notes = SplitIntoNotes(d);
    // When the step cannot be matched to expected notes, it is told as one event with the whole
    // amount, so the sum of the deltas still agrees with Paid.
    if (notes.empty())
        notes.push_back(d);
    qint32 total = before;
    for (qint32 note : notes) {
        total += note;
        TPayoutEventArgs args;
        args.Item = {total, item.Currency};
        args.Delta = note;
        m_operation == opEmpty ? EmptyProgress(args) : PayoutProgress(args);
    }
}

void TNV200Device::PayoutStopped(quint8 code, const QByteArray &data, quint8 error)
{
    if (!PayoutData.IsActive())
        return;
    TPayoutItem item;
    // The last amount is booked before the operation is closed, so the final report includes notes
    // that came with the stopping event itself.
    if (ReadAmount(data, item))
        Progress(item);
    if (error != peNone) {
        QString name;
        PollEventName(code, name);
        DayLog(QStringLiteral("[SmartPayout] %1 stops the operation at %2").arg(name).arg(PayoutData.Paid));
    }
    EndOperation(error);
}

// The first caller to get here ends the operation. Later stop events find it inactive and return,
// so its final event goes out once.
void TNV200Device::EndOperation(quint8 error)
{
    if (!PayoutData.IsActive())
        return;
    const bool empty = m_operation == opEmpty;
    // Closed and given its error before WakeWaiters, so whoever wakes up finds IsActive false and
    // the result in place.
    PayoutData.Finish();
    PayoutData.Error = error;
    TPayoutEventArgs args;
    args.Item = {PayoutData.Paid, Currency};
    args.Final = true;
    args.Requested = PayoutData.Requested;
    args.Error = error;
    WakeWaiters();
    empty ? EmptyProgress(args) : PayoutProgress(args);
}

// The validator side hears of the note before the dispenser side. Stored tells whether it went to
// the recycler or to the stacker.
void TNV200Device::NoteEvent(const TNoteAcceptedArgs &args)
{
    DayLog(FormatText(args.Stored ? QStringLiteral("[NV200] Принята купюра %d%s и сохранена в барабан для выдачи")
                                  : QStringLiteral("[NV200] Принята купюра %d%s и сохранена в стеккер"),
                      {args.Channel.Value, args.Channel.Currency}));
    if (OnValidatorNote)
        OnValidatorNote(this, args);
    if (OnDispenserNote)
        OnDispenserNote(this, args);
}

// Receives both single steps and the closing event. The closing log line gives the total alone;
// the error travels to the listener in args.
void TNV200Device::PayoutProgress(const TPayoutEventArgs &args)
{
    if (args.Final)
        DayLog(FormatText(QStringLiteral("[SmartPayout] завершение выдачи, всего выдано %d%s"),
                          {args.Item.Value, args.Item.Currency}));
    else if (PayoutData.StartTime.isValid())
        DayLog(FormatText(QStringLiteral("[SmartPayout] выдана банкнота %d%s (всего выдано %d%s)"),
                          {args.Delta, args.Item.Currency, args.Item.Value, args.Item.Currency}));
    else
        DayLog(FormatText(QStringLiteral("[SmartPayout] Неинициализированная выдача: выдано %d%s (всего выдано %d%s)"),
                          {args.Delta, args.Item.Currency, args.Item.Value, args.Item.Currency}));
    if (OnPayoutProgress)
        OnPayoutProgress(this, args);
}

// Needs no line for an operation that was not started, because PollEvent lets emptying amounts
// through only while m_operation is opEmpty.
void TNV200Device::EmptyProgress(const TPayoutEventArgs &args)
{
    if (args.Final)
        DayLog(FormatText(QStringLiteral("[SmartPayout] завершение перемещения банкнот в стеккер купюроприемника, "
                                         "всего перемещено %d%s"),
                          {args.Item.Value, args.Item.Currency}));
    else
        DayLog(FormatText(QStringLiteral("[SmartPayout] банкнота %d%s перемещена в стеккер купюроприемника "
                                         "(всего перемещено %d%s)"),
                          {args.Delta, args.Item.Currency, args.Item.Value, args.Item.Currency}));
    if (OnEmptyProgress)
        OnEmptyProgress(this, args);
}

// Skips the tick while a command is under way, and also while a program runs, unless that program
// has allowed polling through m_pollInProgram.
void TNV200Device::PollTick()
{
    if (IsOpen() && !Busy() && (m_running == 0 || m_pollInProgram))
        Poll();
}

void TNV200Device::QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg)
{
    // Completion notices are delivered here, with the finished program's number in Param1. Other
    // kinds of message go on to the base class.
    if (msg->Kind != prDone) {
        TSSPCustomDevice::QueueMessage(sender, msg);
        return;
    }
    const quint16 program = quint16(msg->Param1);
    if (OnValidatorProgramDone)
        OnValidatorProgramDone(this, program);
    if (OnDispenserProgramDone)
        OnDispenserProgramDone(this, program);
}

void TNV200Device::Watchdog()
{
    // Counted before the port check, so the state line is written for a closed device too.
    g_watchdogTotal += kWatchdogMs;
    if (g_watchdogTotal > kWatchdogReportMs) {
        g_watchdogTotal = 0;
        QString name;
        if (LastEvent != 0)
            PollEventName(LastEvent, name);
        DayLog(QStringLiteral("[SSP]: check polling state: ") + name);
    }
    if (!IsOpen())
        return;
    if (m_initialised) {
        // A device meant to be disabled, with LastEvent at 0, is sent DISABLE again. RunProgram
        // drops the repeat if one is already running or last in the queue.
        if (!m_enabled && LastEvent == 0)
            RunProgram(prDisable);
        return;
    }
    // An INIT that found no device is tried again while the port stays open.
    if (m_initFailed && m_running == 0 && !ProgramsWaiting())
        RunProgram(prInit);
}
