#include "BillCashCode.h"

#include "ErrorHandling.h"
#include "SerialPorts.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstring>

using namespace ccnet;

namespace {

constexpr int kCheckIntervalMs = 30000;
constexpr int kCheckLogEveryMs = 600000;

/// Error code of a bill table that holds no type of the configured currency.
constexpr int kNoBillTypes = 0xFFFF;

/// Command of each stage of the initialisation and of the enable sequence.
constexpr quint8 kStageCommand[] = {kReset, kGetStatus, kIdentification, kGetBillTable, kEnableBillTypes};

void LogLine(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

// ---------------------------------------------------------------------------

namespace cashcode {

QString StateName(int state)
{
    switch (state) {
    case stPowerUp: return QStringLiteral("Power Up");
    case stPowerUpBillInValidator: return QStringLiteral("Bill in Validator");
    case stPowerUpBillInStacker: return QStringLiteral("Bill in Stacker");
    case stInitialize: return QStringLiteral("Initialize");
    case stIdling: return QStringLiteral("Idling");
    case stAccepting: return QStringLiteral("Accepting");
    case stStacking: return QStringLiteral("Stacking");
    case stReturning: return QStringLiteral("Returning");
    case stDisabled: return QStringLiteral("Disabled");
    case stHolding: return QStringLiteral("Holding");
    case stBusy: return QStringLiteral("Busy");
    case stRejecting: return QStringLiteral("Reject");
    case stIllegalCommand: return QStringLiteral("Illegal Command");
    case stCassetteFull: return QStringLiteral("Cassette Full");
    case stCassetteOut: return QStringLiteral("Cassette Out");
    case stJammed: return QStringLiteral("Jammed");
    case stCassetteJammed: return QStringLiteral("Cassette Jammed");
    case stCheated: return QStringLiteral("Cheated");
    case stPause: return QStringLiteral("Pause");
    case stFailure: return QStringLiteral("Failure");
    case stEscrow: return QStringLiteral("Escrow");
    case stStacked: return QStringLiteral("Stacked");
    case stReturned: return QStringLiteral("Returned");
    default: return QStringLiteral("Unknown state");
    }
}

// Byte 0 is the leading figure, bytes 1 to 3 the country code and byte 4 the power of ten, so 5
// and 2 give 500. An index outside the table yields a default bill with the overflow flag cleared.
TCashCodeBill DecodeBillEntry(const QByteArray &table, int index, bool *overflow)
{
    TCashCodeBill bill;
    if (overflow)
        *overflow = false;
    const int at = index * kBillTableEntrySize;
    if (index < 0 || at + kBillTableEntrySize > table.size())
        return bill;
    quint32 nominal = quint8(table[at]);
    const int power = quint8(table[at + 4]);
    // Leaving the loop once the value passes 65535 keeps large powers from wrapping the 32-bit
    // product: 10 with power 4 reaches 100000, is flagged as overflow, and Nominal keeps its
    // default.
    for (int i = 0; i < power && nominal != 0; ++i) {
        nominal *= 10;
        if (nominal > 0xFFFF)
            break;
    }
    bill.Country = TextCodec::FromAnsi(QByteArrayView(table.constData() + at + 1, 3));
    if (nominal > 0xFFFF) {
        if (overflow)
            *overflow = true;
        return bill;
    }
    bill.Nominal = quint16(nominal);
    return bill;
}

// Bit i stands for table entry i: matching types 2 and 4 give binary 10100, which is 0x14. Entries
// with nominal 0 get no bit, and the case of the currency code does not matter.
quint32 EnableMask(const std::array<TCashCodeBill, kBillTypes> &table, const QString &currency)
{
    quint32 mask = 0;
    const QString wanted = currency.toUpper();
    for (int i = 0; i < kBillTypes; ++i)
        if (table[size_t(i)].Nominal != 0 && table[size_t(i)].Country.toUpper() == wanted)
            mask |= 1u << i;
    return mask;
}

// The high byte goes first, so mask 0x14 becomes 00 00 14. The three bytes are sent twice because
// the CCNET command takes two masks, the types to accept and the types to hold in escrow; accepted
// notes therefore stop at escrow, where HandlePoll decides about them.
QByteArray EnableData(quint32 mask)
{
    QByteArray three;
    three.append(char((mask >> 16) & 0xFF));
    three.append(char((mask >> 8) & 0xFF));
    three.append(char(mask & 0xFF));
    return three + three;
}

} // namespace cashcode

using namespace cashcode;

// ---------------------------------------------------------------------------

TBillCashCode::TBillCashCode(std::unique_ptr<TBillStat> stat)
    : TCustomBillValidator(std::move(stat)),
      m_port(std::make_unique<QSerialPort>()),
      m_pollTimer(std::make_unique<QTimer>()),
      m_replyTimer(std::make_unique<QTimer>()),
      m_checkTimer(std::make_unique<QTimer>()),
      m_eventQueue(std::make_unique<TBillEventQueue>())
{
    m_clock.start();

    m_pollTimer->setInterval(kPollIntervalMs);
    m_replyTimer->setInterval(kReplyTimeoutMs);
    m_replyTimer->setSingleShot(true);
    m_checkTimer->setInterval(kCheckIntervalMs);

    // No exception may leave a handler of the event loop.
    auto guarded = [this](void (TBillCashCode::*fn)()) {
        return [this, fn] {
            try {
                (this->*fn)();
            } catch (const std::exception &e) {
                LogLine(QStringLiteral("[CashCode]: ") + QString::fromUtf8(e.what()));
            }
        };
    };
    QObject::connect(m_port.get(), &QSerialPort::readyRead, m_port.get(), guarded(&TBillCashCode::HandleReceive));
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, m_pollTimer.get(), guarded(&TBillCashCode::PollTick));
    QObject::connect(m_replyTimer.get(), &QTimer::timeout, m_replyTimer.get(), guarded(&TBillCashCode::ReplyTimeout));
    QObject::connect(m_checkTimer.get(), &QTimer::timeout, m_checkTimer.get(), guarded(&TBillCashCode::CheckTick));
    m_eventQueue->OnMessage = [this](TBillEventQueue *, const TBillEventMessage &msg) { HandleEvent(msg); };
    m_checkTimer->start();
}

// The sources of callbacks go first, timers, port and then event queue, so none of them can reach
// Stat while it is saved and released. An exception from Save is caught here because one leaving a
// destructor would end the program.
TBillCashCode::~TBillCashCode()
{
    m_pollTimer.reset();
    m_replyTimer.reset();
    m_checkTimer.reset();
    if (m_port->isOpen())
        m_port->close();
    m_port.reset();
    m_eventQueue.reset();
    if (Stat) {
        try {
            Stat->Save();
        } catch (const std::exception &e) {
            LogLine(QStringLiteral("[CashCode]: ") + QString::fromUtf8(e.what()));
        }
        Stat.reset();
    }
}

// --- link ------------------------------------------------------------------

bool TBillCashCode::WaitForReply()
{
    // One deadline covers the whole wait: ReplyTimeout may run inside processEvents, and its
    // Recover can send a new command that puts ExchangeState back to 1. False means a command is
    // still outstanding.
    const QDeadlineTimer deadline(kWaitDeadlineMs);
    while (ExchangeState == 1) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ExchangeState != 1)
            break;
        // Inside the port's own handler the port may hold bytes without
        // signalling them again: take them here.
        if (m_port && m_port->isOpen()) {
            if (m_port->bytesAvailable() > 0)
                HandleReceive();
            else
                m_port->waitForReadyRead(5);
        } else {
            QThread::msleep(2);
        }
    }
    return true;
}

void TBillCashCode::Transmit(quint8 command)
{
    if (command != kAck && command != kNak) {
        ExchangeState = 1;
        m_replyTimer->start();
    }
    m_port->write(TxFrame);
    m_port->flush();
    if (command == kReset) {
        InitStage = 0;
        // Whatever the device held is gone with the reset: the start check is over.
        if (m_noteAnnounced)
            LogLine(QStringLiteral("[CashCode]: reset with an announced note in escrow"));
        m_noteAnnounced = false;
        SetInStartCheck(false);
    }
}

void TBillCashCode::SendCommand(quint8 command) { SendCommandData(command, {}); }

void TBillCashCode::SendCommandData(quint8 command, const QByteArray &data)
{
    // The frame is built only once the outstanding reply is in, so that reply
    // is still dispatched by the command it answers.
    if (!WaitForReply()) {
        LogLine(QStringLiteral("[CashCode]: no reply to command $%1, sending $%2")
                    .arg(LastCommand, 2, 16, QLatin1Char('0'))
                    .arg(command, 2, 16, QLatin1Char('0')));
        // The overdue command is given up: its timeout must no longer fire, and state 2 lets
        // polling go on.
        m_replyTimer->stop();
        ExchangeState = 2;
    }
    TxFrame = BuildFrame(command, data);
    LastCommand = command;
    Transmit(command);
}

// TxFrame still holds the last frame, so the same bytes go out again, and LastCommand tells
// Transmit whether a reply is due.
void TBillCashCode::Resend()
{
    if (!WaitForReply()) {
        m_replyTimer->stop();
        ExchangeState = 2;
    }
    Transmit(LastCommand);
}

void TBillCashCode::HandleReceive()
{
    if (!m_port)
        return;
    if (m_port->bytesAvailable() == 0) {
        LogLine(QStringLiteral("[RS232] Wrong com port data handler invoke with zero data"));
        return;
    }
    // Restarting the running timer puts the next POLL a full interval after this traffic, which
    // keeps polls from crowding a sequence of stage commands.
    if (LastCommand != kPoll && m_pollTimer->isActive())
        m_pollTimer->start();
    // Read first: a reply handler may pump messages and come back here.
    const QByteArray bytes = m_port->readAll();
    for (char c : bytes) {
        if (m_framer.Push(quint8(c), m_clock.elapsed()) == TFramer::Result::Frame)
            ProcessReply(m_framer.Data());
    }
    m_framer.EndOfRead();
}

void TBillCashCode::ProcessReply(const QByteArray &data)
{
    // Cleared before the reply is handled, because the handlers send commands themselves; with 1
    // still set they would wait for a reply that is already here.
    ExchangeState = 0;
    m_replyTimer->stop();
    if (data.size() == 1 && quint8(data[0]) == kNak) {
        Resend();
        return;
    }
    HandleReply(data);
}

void TBillCashCode::ReplyTimeout()
{
    // A timeout that comes after the exchange has ended is ignored.
    if (ExchangeState != 1)
        return;
    // Drops a partly received frame so that its bytes are not joined to the next reply.
    m_framer.Reset();
    ExchangeState = 2;
    Recover();
}

void TBillCashCode::PollTick()
{
    // A tick during an open exchange is skipped, so a POLL sent from here does not enter the wait
    // in SendCommandData.
    if (ExchangeState == 0 || ExchangeState == 2)
        SendCommand(kPoll);
}

// --- validator logic ---------------------------------------------------------

void TBillCashCode::HandleReply(const QByteArray &data)
{
    const int n = int(data.size());
    switch (LastCommand) {
    case kGetStatus:
        if (n == kStatusReplySize) {
            SendCommand(kAck);
            NextStep();
        } else {
            SendCommand(kNak);
            Recover();
        }
        break;
    case kIdentification:
        if (n == kIdentReplySize) {
            Ident.PartNumber = TextCodec::FromAnsi(QByteArrayView(data.constData(), 15));
            Ident.SerialNumber = TextCodec::FromAnsi(QByteArrayView(data.constData() + 15, 12));
            // Seven bytes, little-endian.
            char asset[8] = {};
            std::memcpy(asset, data.constData() + 27, 7);
            Ident.AssetNumber = qFromLittleEndian<quint64>(asset);
            DoIdentified();
            SendCommand(kAck);
            NextStep();
        } else {
            SendCommand(kNak);
            Recover();
        }
        break;
    case kGetBillTable:
        if (n == kBillTableReplySize) {
            HandleBillTable(data);
            // The start check only needs the nominals; the set-up comes after it.
            if (!InStartCheck())
                NextStep();
        } else {
            Recover();
        }
        break;
    case kPoll:
        HandlePoll(data);
        break;
    default: // the device's acknowledgement of RESET, ENABLE BILL TYPES, STACK, RETURN, HOLD
        break;
    }
}

void TBillCashCode::HandleBillTable(const QByteArray &data)
{
    for (int i = 0; i < kBillTypes; ++i) {
        bool overflow = false;
        m_billTable[size_t(i)] = DecodeBillEntry(data, i, &overflow);
        if (overflow)
            LogLine(QStringLiteral("[CashCode]: bill type %1 nominal %2 x 10^%3 is out of range, type unused")
                        .arg(i)
                        .arg(quint8(data[i * kBillTableEntrySize]))
                        .arg(quint8(data[i * kBillTableEntrySize + 4])));
    }
    m_haveBillTable = true;
}

quint16 TBillCashCode::NominalOf(int billType) const
{
    return billType >= 0 && billType < kBillTypes ? m_billTable[size_t(billType)].Nominal : 0;
}

bool TBillCashCode::NoteInTransport() const
{
    switch (PollState) {
    case stAccepting:
    case stStacking:
    case stReturning:
    case stHolding:
    case stEscrow:
    case stStacked:
    case stReturned: return true;
    default: return m_noteAnnounced;
    }
}

void TBillCashCode::RaiseNote(void (TCustomBillValidator::*raise)(quint16), int billType)
{
    // The note is where the device says: a handler that fails changes nothing on the wire.
    try {
        (this->*raise)(NominalOf(billType));
    } catch (const std::exception &e) {
        LogLine(QStringLiteral("[CashCode]: note event not handled: ") + QString::fromUtf8(e.what()));
    }
}

void TBillCashCode::ReportStacked(int billType)
{
    if (!m_stackReported) {
        m_stackReported = true;
        m_noteAnnounced = false;
        RaiseNote(&TBillCashCode::DoBillStacked, billType);
        m_eventQueue->Post({bevStacked, billType, 0, 0});
    }
    SendCommand(kAck);
}

bool TBillCashCode::StartCheckPoll(quint8 state, bool two, int sub)
{
    if (m_startCheckClock.elapsed() > kStartCheckLimitMs) {
        LogLine(QStringLiteral("[CashCode]: the note in the device did not settle, resetting it"));
        return false;
    }
    switch (state) {
    case stEscrow:
        // Nobody waits for this note any more: it goes back to the player.
        if (two) {
            SendCommand(kAck);
            SendCommand(kReturn);
        } else {
            SendCommand(kNak);
        }
        return true;
    case stStacked:
        if (!two)
            SendCommand(kNak);
        else if (!m_haveBillTable)
            SendCommand(kGetBillTable); // the report stays until it is acknowledged
        else
            ReportStacked(sub);
        return true;
    case stReturned:
        if (two) {
            SendCommand(kAck);
            RaiseNote(&TBillCashCode::DoBillReturned, sub);
        } else {
            SendCommand(kNak);
        }
        return true;
    case stAccepting:
    case stStacking:
    case stReturning:
    case stHolding:
    case stRejecting:
    case stBusy:
        SendCommand(kAck);
        return true;
    default:
        return false;
    }
}

void TBillCashCode::HandlePoll(const QByteArray &data)
{
    const int n = int(data.size());
    if (n == 0)
        return;
    const quint8 state = quint8(data[0]);
    // A note or fault reply counts only at exactly two bytes; a longer one is
    // refused like a short one. Power-up takes the second byte whenever there is one.
    const bool two = n == 2;
    const int sub = two ? quint8(data[1]) : 0;
    const int powerUpSub = n > 1 ? quint8(data[1]) : 0;
    const bool changed = state != PollState;
    if (state != stStacked)
        m_stackReported = false;

    const bool checking = InStartCheck();
    if (checking && StartCheckPoll(state, two, sub)) {
        if (changed)
            LogLine(QStringLiteral("[CashCode]: Change polling state, old state %1, new state %2")
                        .arg(StateName(PollState), StateName(state)));
        PollState = state;
        SubState = quint8(sub);
        return;
    }

    switch (state) {
    case stPowerUp:
    case stPowerUpBillInValidator:
    case stPowerUpBillInStacker:
        SendCommand(kAck);
        if (changed)
            ErrorEvent(state, powerUpSub);
        SendCommand(kReset);
        break;
    case stInitialize:
        SendCommand(kAck);
        if (InitStage == 0)
            InitStep();
        break;
    case stIdling:
    case stAccepting:
    case stStacking:
    case stReturning:
    case stDisabled:
    case stHolding:
    case stBusy:
        SendCommand(kAck);
        break;
    case stRejecting:
    case stFailure:
        if (two) {
            SendCommand(kAck);
            if (changed)
                ErrorEvent(state, sub);
        } else {
            SendCommand(kNak);
        }
        break;
    case stCassetteFull:
    case stJammed:
    case stCassetteJammed:
    case stCheated:
    case stPause:
        if (changed)
            ErrorEvent(state, sub);
        SendCommand(kReset);
        break;
    case stCassetteOut:
        if (HandleCassetteOut && changed)
            ErrorEvent(state, sub);
        break;
    case stEscrow:
        if (two) {
            SendCommand(kAck);
            if (!GetEnabled()) {
                SendCommand(kReturn);
                break;
            }
            // The note's row exists before it may go into the cashbox; a note
            // that cannot be recorded is given back.
            if (!m_noteAnnounced) {
                try {
                    DoBillEscrow(NominalOf(sub));
                    m_noteAnnounced = true;
                } catch (const std::exception &e) {
                    LogLine(QStringLiteral("[CashCode]: note not recorded, returned: ") + QString::fromUtf8(e.what()));
                    SendCommand(kReturn);
                    break;
                }
            }
            SendCommand(kStack);
        } else {
            SendCommand(kNak);
        }
        break;
    case stStacked:
        if (two)
            ReportStacked(sub);
        else
            SendCommand(kNak);
        break;
    case stReturned:
        if (two) {
            SendCommand(kAck);
            if (m_noteAnnounced) {
                m_noteAnnounced = false;
                RaiseNote(&TBillCashCode::DoBillReturned, sub);
            }
            m_eventQueue->Post({bevReturned, sub, 0, 0});
        } else {
            SendCommand(kNak);
        }
        break;
    default:
        break;
    }
    // Without a report the note's fate stays unknown; the next one is announced afresh.
    if (state == stIdling || state == stDisabled || state == stInitialize || state == stPowerUp ||
        state == stPowerUpBillInValidator || state == stPowerUpBillInStacker)
        m_noteAnnounced = false;
    // The start check is over: the device holds nothing of an earlier run.
    if (checking && InStartCheck())
        SendCommand(kReset);

    if (changed)
        LogLine(QStringLiteral("[CashCode]: Change polling state, old state %1, new state %2")
                    .arg(StateName(PollState), StateName(state)));
    PollState = state;
    SubState = quint8(sub);
}

// Raises the stage, then sends that stage's command: from 0 it asks for status (1), then
// identification (2), then the bill table (3). At 3 it returns false, which lets NextStep go on to
// EnableStep.
bool TBillCashCode::InitStep()
{
    if (InitStage > 2)
        return false;
    ++InitStage;
    SendCommand(kStageCommand[InitStage]);
    return true;
}

// Stages 1 to 3 send the same queries as the initialisation, and stage 4 sends the type mask.
// False means the sequence was already finished.
bool TBillCashCode::EnableStep()
{
    if (EnableStage > 3)
        return false;
    ++EnableStage;
    if (EnableStage < 4) {
        SendCommand(kStageCommand[EnableStage]);
        return true;
    }
    if (!Enabled) {
        // Acceptance is stopped with the same command, all type bits being zero.
        SendCommandData(kEnableBillTypes, EnableData(0));
        return true;
    }
    const quint32 mask = EnableMask(m_billTable, Currency);
    if (mask == 0) {
        // 255 is above 3, so later replies cannot carry the sequence on. The event code is 255 x
        // 256 + 255 = FFFFh.
        EnableStage = 255;
        ErrorEvent(kNoBillTypes >> 8, kNoBillTypes & 0xFF);
        return true;
    }
    SendCommandData(kEnableBillTypes, EnableData(mask));
    return true;
}

void TBillCashCode::NextStep()
{
    // Initialisation has priority: after a RESET in the middle of the enable sequence its queries
    // run first, then EnableStep continues from the stage it had.
    if (!InitStep())
        EnableStep();
}

void TBillCashCode::StartEnableSequence(quint8 stage)
{
    if (stage > 4)
        stage = 0;
    // Kept so that Recover can start the same sequence again. Stage 0 begins with RESET and so
    // runs the whole initialisation before the enable stages; stage 1 keeps the initialised device
    // and begins with the status query.
    EnableTarget = stage;
    EnableStage = stage;
    if (stage < 4) {
        SendCommand(kStageCommand[stage]);
    } else {
        // Stage 4 is the ENABLE BILL TYPES step itself.
        EnableStage = 3;
        EnableStep();
    }
}

void TBillCashCode::Recover()
{
    // A device that does not answer at its start is asked again until the check gives up.
    if (InStartCheck() && m_startCheckClock.elapsed() <= kStartCheckLimitMs)
        return;
    if (!Initialized()) {
        InitStage = 0;
        SendCommand(kReset);
    } else if (EnableStage <= 3) {
        // A note on its way is never reset away: the sequence starts past the reset.
        StartEnableSequence(EnableTarget == 0 && NoteInTransport() ? 1 : EnableTarget);
    } else if (Enabled && PollState == stDisabled && !NoteInTransport()) {
        InitStage = 0;
        SendCommand(kReset);
    }
}

void TBillCashCode::ErrorEvent(int state, int sub)
{
    // The state is the high byte and the detail the low one: Failure 47h with detail 50h gives 71
    // x 256 + 80 = 18256, logged as 4750h.
    m_eventQueue->Post({bevError, state * 256 + sub, 0, 0});
}

void TBillCashCode::CheckTick()
{
    // A counted note whose save failed is written again here.
    if (Stat)
        Stat->SavePending();
    m_checkSum += m_checkTimer->interval();
    if (m_checkSum > kCheckLogEveryMs) {
        m_checkSum = 0;
        LogLine(QStringLiteral("[CashCode]: check polling state: ") + StateName(PollState));
    }
    if (Enabled && PollState == stDisabled && !NoteInTransport()) {
        LogLine(QStringLiteral("[CashCode]: state lag, reinitialize bill acceptor"));
        InitStage = 0;
        EnableStage = 0;
        SendCommand(kReset);
    }
}

void TBillCashCode::HandleEvent(const TBillEventMessage &msg)
{
    switch (msg.Kind) {
    case bevError:
        LogLine(QStringLiteral("Cashecode error: %1h (%2)")
                    .arg(QString::asprintf("%.4X", unsigned(msg.Param1) & 0xFFFF), StateName((msg.Param1 >> 8) & 0xFF)));
        break;
    case bevStacked: {
        // The note was raised and acknowledged in the exchange; it is counted here.
        if (msg.Param1 < 0 || msg.Param1 >= kBillTypes)
            break;
        Stat->AddBill(m_billTable[size_t(msg.Param1)].Nominal);
        if (!CanAccept())
            SetEnabled(false);
        break;
    }
    default:
        break;
    }
}

// --- the validator interface -------------------------------------------------

bool TBillCashCode::Open()
{
    const TSerialOpenResult opened = OpenSerialPort(*m_port, ComPort, TSerialStopBits::One);
    if (!opened.Ok()) {
        LogLine(QStringLiteral("[CashCode]: cannot open ") + SerialDeviceName(ComPort) + QStringLiteral(": ")
                + opened.Error);
        return false;
    }
    m_framer.Reset();
    ExchangeState = 0;
    m_pollTimer->start();
    // What the device still holds of an earlier run is settled before it is
    // reset: the first request is a poll, and the reset follows it.
    InitStage = 255;
    m_noteAnnounced = false;
    m_stackReported = false;
    SetInStartCheck(true);
    m_startCheckClock.start();
    SendCommand(kPoll);
    return true;
}

void TBillCashCode::SetEnabled(bool value) { ApplyEnabled(value); }

bool TBillCashCode::ApplyEnabled(bool value)
{
    LogLine(QStringLiteral("[CasheCode]: set enabled, value: ") + BoolText(value));
    LogLine(QStringLiteral("PortOpen: ") + BoolText(m_port->isOpen()) + QStringLiteral(", initstage: ")
            + QString::number(InitStage));
    if (!m_port->isOpen() || !Initialized())
        return false;
    if (!WaitForReply()) {
        // A device that is gone must not hold the caller; stopping acceptance
        // still takes effect here, so an escrowed note is returned, not stacked.
        if (!value)
            Enabled = false;
        LogLine(QStringLiteral("[CashCode]: no reply from the device, set enabled abandoned"));
        return false;
    }
    Enabled = value;
    LogLine(QStringLiteral("[CasheCode]: accept,  status: %1, active stage: %2").arg(GetStatusText()).arg(EnableStage));
    if (value) {
        if (PollState == stDisabled && EnableStage > 3) {
            LogLine(QStringLiteral("[CashCode]: enabling"));
            StartEnableSequence(1);
        } else if (NoteInTransport()) {
            // A reset now would drop the note into the cashbox unreported.
            LogLine(QStringLiteral("[CashCode]: enabling past a note in transport, no reset"));
            StartEnableSequence(1);
        } else {
            LogLine(QStringLiteral("[CashCode]: reseting"));
            StartEnableSequence(0);
        }
        LogLine(QStringLiteral("[CashCode]: ignoring,  status: %1, active stage: ").arg(GetStatusText())
                + QString::number(EnableStage));
    } else {
        LogLine(QStringLiteral("[CashCode]: disabling"));
        EnableTarget = 3;
        EnableStage = 3;
        EnableStep();
    }
    return true;
}

bool TBillCashCode::Disable()
{
    if (!m_port->isOpen() || !Initialized())
        return false;
    // When the device stays silent, Enabled still becomes false, so a note in escrow is returned.
    // After a successful wait ApplyEnabled finds no open exchange and does not wait again.
    if (!WaitForReply()) {
        Enabled = false;
        return false;
    }
    return ApplyEnabled(false);
}

bool TBillCashCode::GetEnabled() { return Enabled; }

bool TBillCashCode::CanAccept() { return Stat->CanAccept(); }

bool TBillCashCode::GetCassetteRemoved() { return HandleCassetteOut && PollState == stCassetteOut; }

quint16 TBillCashCode::GetState() { return PollState; }

quint8 TBillCashCode::GetSubState() { return SubState; }

QString TBillCashCode::GetStatusText()
{
    // Without its port the poll state is only the one it had before: say what is wrong instead.
    if (!m_port->isOpen()) {
        QString text = QStringLiteral("Port not open");
        if (!m_port->portName().isEmpty())
            text += QStringLiteral(": ") + m_port->portName();
        if (m_port->error() != QSerialPort::NoError)
            text += QStringLiteral(" (") + m_port->errorString() + u')';
        return text;
    }
    if (Enabled && PollState == stIdling)
        return QStringLiteral("On");
    if (!Enabled && PollState == stDisabled)
        return QStringLiteral("Off");
    return QString::asprintf("%.2X%.2Xh (", unsigned(PollState), unsigned(SubState)) + StateName(PollState)
        + QStringLiteral(")");
}

TBillValidatorIdent TBillCashCode::GetIdentification() { return Ident; }

QString TBillCashCode::GetIdentificationText()
{
    return QStringLiteral("PartNumber:   ") + Ident.PartNumber + QStringLiteral("\nSerialNumber: ")
        + Ident.SerialNumber + QStringLiteral("\nAsset Number: ")
        + QString::asprintf("%014llX", static_cast<unsigned long long>(Ident.AssetNumber));
}

// Starting the timer again also restarts its countdown, and CheckTick adds up the new interval
// from then on.
void TBillCashCode::SetCheckInterval(int ms) { m_checkTimer->start(ms); }

QString TBillCashCode::GetModelName() { return QStringLiteral("CashCode CCNet"); }

int TBillCashCode::GetComPort() { return ComPort; }
void TBillCashCode::SetComPort(int value) { ComPort = value; }
QString TBillCashCode::GetCurrency() { return Currency; }
// Takes effect when EnableStep next builds the mask; until then the device keeps the types it was
// given.
void TBillCashCode::SetCurrency(const QString &code) { Currency = code.left(255); }
bool TBillCashCode::GetHandleCassetteOut() { return HandleCassetteOut; }
void TBillCashCode::SetHandleCassetteOut(bool value) { HandleCassetteOut = value; }
