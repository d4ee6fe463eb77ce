// The device programs of the NV200 with its Smart Payout: each runs from the
// program queue on the main thread, one at a time, and waits for each of its
// commands with the events flowing. A program that fails still ends with its
// DONE message; the exception then goes on to the queue, which hands it to
// the application's hook.
#include "NV200SmartPayout.h"

#include "ErrorHandling.h"
#include "SSPConnection.h"

#include <QScopeGuard>

namespace {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

QByteArray LE64(quint64 v)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

quint64 ReadLE64(const QByteArray &data)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(data[i]);
    return v;
}

/// Longest wait for an exchange still outstanding when a program starts:
/// a command, its repeat and their answer time-outs.
constexpr int kIdleWaitMs = 2 * 5000 + 2000;
constexpr int kKeyPauseMs = 500;

/// Marks the program under way for its whole run, also when it raises.
class TRunning {
public:
    TRunning(quint16 &running, quint16 program) : m_running(running)
    {
        m_running = program;
        DayLog(QStringLiteral("[NV200 Device] Program ") + TNV200Device::ProgramName(program) + QStringLiteral(" started"));
    }
    ~TRunning() { m_running = 0; }

private:
    quint16 &m_running;
};

} // namespace

void TNV200Device::ExecuteProgram(TExchangeMessageQueue *, TCustomExchangeMessage *msg)
{
    const quint16 program = msg->Kind;
    const qint32 param1 = msg->Param1;
    if (m_running != 0)
        DayLog(QStringLiteral("[NV200 Device] Warining overload program ") + ProgramName(m_running) +
               QStringLiteral(" by program ") + ProgramName(program));
    auto done = [&] {
        auto message = std::make_unique<TSSPExchangeMessage>(quint8(prDone), qint32(program), 0, 0);
        PostEvent(std::move(message));
    };
    try {
        switch (program) {
        case prInit: ProgramInit(); break;
        case prEnable: ProgramEnable(param1 == 1); break;
        case prDisable: ProgramDisable(); break;
        case prPayout: ProgramPayout(param1); break;
        case prGetInfo: ProgramGetInfo(); break;
        case prEmpty: ProgramEmpty(); break;
        case prReenable: ProgramReenable(); break;
        default:
            DayLog(QStringLiteral("[NV200 Device] No such program: ") + ProgramName(program));
            break;
        }
    } catch (...) {
        DayLog(QStringLiteral("[NV200 Device] Program ") + ProgramName(program) + QStringLiteral(" failed"));
        done();
        throw;
    }
    DayLog(FormatText(QStringLiteral("[SSP] Complete execute program %s, send back message"), {ProgramName(program)}));
    done();
}

void TNV200Device::KeyExchange()
{
    Transact(ssp::kSetGenerator, LE64(Cryptor.GenerateGenerator()));
    Transact(ssp::kSetModulus, LE64(Cryptor.GenerateModulus()));
    Cryptor.GenerateHostRandom();
    const TSSPReply reply = Transact(ssp::kRequestKeyExchange, LE64(Cryptor.HostIntermediateKey()));
    if (!reply.Ok() || reply.Data.size() < 8) {
        DayLog(QStringLiteral("[NV200 Device] Key exchange failed; commands go out unencrypted"));
        return;
    }
    const quint64 key = Cryptor.CalcKey(ReadLE64(reply.Data));
    Connection().SetKey(quint32(key), quint32(key >> 32));
    DayLog(QStringLiteral("[NV200 Device] Encryption key negotiated"));
}

void TNV200Device::ProgramInit()
{
    TRunning running(m_running, prInit);
    if (PayoutMode)
        UseEncryption = true;
    m_initialised = false;
    // Whatever is still on the wire gets its answer or its time-out first.
    if (Busy()) {
        DayLog(QStringLiteral("[NV200 Device] ProgramInit waits for the outstanding exchange"));
        if (!WaitIdle(kIdleWaitMs))
            DayLog(QStringLiteral("[NV200 Device] ProgramInit: the outstanding exchange did not end"));
    }
    Connection().ClearKey();
    if (!Transact(ssp::kSync).Answered) {
        DayLog(QStringLiteral("[NV200 Device] The device does not answer; INIT stopped"));
        m_initFailed = true;
        return;
    }
    if (UseEncryption) {
        KeyExchange();
        Pause(kKeyPauseMs);
    }
    Transact(ssp::kSync);
    Transact(ssp::kSetupRequest);
    Transact(ssp::kHostProtocolVersion, QByteArray(1, char(6)));
    Transact(ssp::kGetFirmwareVersion);
    Transact(ssp::kGetSerialNumber);
    Transact(ssp::kSetupRequest);
    Transact(ssp::kGetDatasetVersion);
    if (PayoutMode) {
        for (int i = 0; i < int(Setup.Channels.size()); ++i) {
            GetChannelLevel(i);
            SetChannelRoute(i, 1);
            GetChannelRoute(i);
            WaitIdle(3 * kIdleWaitMs);
        }
        m_payoutDeviceOn = false;
    }
    GetMinimumPayout(Currency);
    WaitIdle(kIdleWaitMs);
    m_initFailed = false;
    m_initialised = true;
}

void TNV200Device::ApplyRoutes()
{
    for (int i = 0; i < int(Setup.Channels.size()); ++i) {
        SetChannelRoute(i, Setup.Channels[size_t(i)].Recycle ? 0 : 1);
        GetChannelRoute(i);
        WaitIdle(2 * kIdleWaitMs);
    }
}

void TNV200Device::ProgramEnable(bool loadFlag)
{
    TRunning running(m_running, prEnable);
    // Loading switches acceptance on without SetEnabled: the watchdog must see it on.
    if (m_initialised)
        m_enabled = true;
    if (PayoutMode) {
        DayLog(loadFlag ? QStringLiteral("[NV200 Device] Load dispenser mode on")
                        : QStringLiteral("[NV200 Device] Load dispenser mode off"));
        EnablePayoutDevice();
        WaitIdle(kIdleWaitMs);
        ApplyRoutes();
        LoadMode = loadFlag;
    }
    const quint16 mask = InhibitMask(loadFlag);
    DayLog(QStringLiteral("[NV200 Device] apply inhibit mask 0x") + QStringLiteral("%1").arg(mask, 4, 16, QChar(u'0')));
    SetInhibits(mask);
    if (LoadMode)
        ConfigureBezel(0, 255, 255, false);
    else
        ConfigureBezel(0, 255, 0, false);
    Enable();
    WaitIdle(3 * kIdleWaitMs);
    if (mask == 0)
        DayLog(QStringLiteral("[SSP] Validator has no enabled channels"));
}

void TNV200Device::ProgramDisable()
{
    TRunning running(m_running, prDisable);
    m_enabled = false;
    if (PayoutMode) {
        LoadMode = false;
        DisablePayoutDevice();
    }
    Disable();
    SetInhibits(0);
    WaitIdle(3 * kIdleWaitMs);
}

void TNV200Device::ProgramGetInfo()
{
    if (!PayoutMode)
        return;
    const quint16 was = m_running;
    {
        TRunning running(m_running, prGetInfo);
        for (int i = 0; i < int(Setup.Channels.size()); ++i) {
            GetChannelLevel(i);
            GetChannelRoute(i);
            WaitIdle(2 * kIdleWaitMs);
        }
        // A note event held the payout unit for the count; it works again while notes are taken.
        if (m_enabled && !m_payoutDeviceOn) {
            EnablePayoutDevice();
            WaitIdle(kIdleWaitMs);
        }
    }
    // Run as a step of PAYOUT or EMPTY: that program is still the one under way.
    m_running = was;
}

void TNV200Device::ProgramPayout(qint32 amount)
{
    TRunning running(m_running, prPayout);
    PayoutData.Reset();
    m_operation = opPayout;
    const auto close = qScopeGuard([this] { CloseOperation(); });

    ProgramGetInfo();
    // The device's events of the payout arrive through the poll from here on.
    m_pollInProgram = true;
    if (PayoutMode) {
        EnablePayoutDevice();
        WaitIdle(kIdleWaitMs);
    }
    TxPayoutList plan;
    PlanPayout(Setup, amount, plan);
    PayoutData.Start(plan);
    PayoutData.Requested = amount;
    m_notesLeft.clear();
    int notes = 0;
    qint32 planned = 0;
    for (const TxPayoutItem &item : plan) {
        m_notesLeft.push_back({item.Value, item.Count});
        notes += item.Count;
        planned += item.Value * item.Count;
    }
    if (plan.empty()) {
        DayLog(FormatText(QStringLiteral("[SmartPayout] Сумму %d нельзя выдать имеющимися банкнотами"), {amount}));
        EndOperation(peNothingToPay);
    } else {
        // A payout that cannot be stored first does not go out.
        bool stored = true;
        try {
            if (OnPayoutCommand)
                OnPayoutCommand(this, planned);
        } catch (const std::exception &e) {
            DayLog(QStringLiteral("[SmartPayout] Выдача не сохранена: ") + QString::fromUtf8(e.what()));
            stored = false;
        }
        if (!stored) {
            EndOperation(peNotStored);
            CloseOperation();
            return;
        }
        const TSSPReply reply = Transact(ssp::kPayoutByDenomination, PayoutRequestData(plan));
        if (reply.Answered && reply.Status != ssp::kStatusOk) {
            quint8 error = peRefused;
            if (reply.Status == ssp::kStatusCannotProcess && !reply.Data.isEmpty() && quint8(reply.Data[0]) >= peNotEnoughValue &&
                quint8(reply.Data[0]) <= peDeviceDisabled)
                error = quint8(reply.Data[0]);
            DayLog(QStringLiteral("[SmartPayout] Устройство отклонило выдачу: ") + NV200PayoutErrorText(error));
            EndOperation(error);
        } else {
            if (!reply.Answered)
                DayLog(QStringLiteral("[SmartPayout] Команда выдачи осталась без ответа; ждем событий устройства"));
            const int limit = PayoutBaseMs + PayoutPerNoteMs * notes;
            WaitFor([this] { return !PayoutData.IsActive(); }, limit);
            if (PayoutData.IsActive()) {
                const quint8 error = !IsOpen() ? pePortClosed : reply.Answered ? peTimeLimit : peNoAnswer;
                DayLog(QStringLiteral("[SmartPayout] Выдача прервана: ") + NV200PayoutErrorText(error));
                EndOperation(error);
            }
        }
    }
    CloseOperation();
    if (IsOpen()) {
        ProgramGetInfo();
        if (PayoutMode && !m_enabled && m_payoutDeviceOn) {
            DisablePayoutDevice();
            WaitIdle(kIdleWaitMs);
        }
    }
}

void TNV200Device::ProgramEmpty()
{
    TRunning running(m_running, prEmpty);
    PayoutData.Reset();
    m_pollInProgram = true;
    m_emptyCompleted = false;
    const auto close = qScopeGuard([this] { CloseOperation(); });
    if (PayoutMode) {
        m_operation = opEmpty;
        m_notesLeft.clear();
        int notes = 0;
        qint32 stored = 0;
        for (const TNV200ChannelInfo &c : Setup.Channels) {
            m_notesLeft.push_back({c.Value, c.Level});
            notes += c.Level;
            stored += c.Value * c.Level;
        }
        PayoutData.Start({});
        PayoutData.Requested = stored;
        const TSSPReply reply = Transact(ssp::kSmartEmpty);
        if (reply.Answered && reply.Status != ssp::kStatusOk) {
            DayLog(QStringLiteral("[SmartPayout] Устройство отклонило перемещение банкнот в стеккер"));
            EndOperation(peRefused);
        } else {
            WaitFor([this] { return !PayoutData.IsActive(); }, EmptyBaseMs + EmptyPerNoteMs * notes);
            if (PayoutData.IsActive())
                EndOperation(!IsOpen() ? pePortClosed : reply.Answered ? peTimeLimit : peNoAnswer);
        }
        m_emptyCompleted = PayoutData.Error == peNone;
        CloseOperation();
        RunProgram(m_enabled ? prEnable : prDisable, 0);
    }
    CloseOperation();
    if (IsOpen())
        ProgramGetInfo();
}

void TNV200Device::CloseOperation() noexcept
{
    // An operation that raised still ends with what the device moved.
    if (PayoutData.IsActive() && m_operation != opNone) {
        try {
            EndOperation(peProgramFailed);
        } catch (...) {
            DayLog(QStringLiteral("[NV200 Device] The end of the operation could not be reported"));
        }
    }
    m_pollInProgram = false;
    m_operation = opNone;
}

void TNV200Device::ProgramReenable()
{
    if (!m_enabled)
        return;
    TRunning running(m_running, prReenable);
    if (PayoutMode) {
        SetInhibits(0);
        ApplyRoutes();
    }
    const quint16 mask = InhibitMask(PayoutMode ? LoadMode : false);
    SetInhibits(mask);
    WaitIdle(kIdleWaitMs);
    if (mask == 0)
        DayLog(QStringLiteral("[SSP] Validator has no enabled channels"));
}
