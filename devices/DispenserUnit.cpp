/*
 * Drives a banknote dispenser over a serial port: it splits an amount into notes per cassette,
 * sends the command, collects the reply byte by byte and reports what was paid. A request takes
 * LinkState from dsReady to dsSend, on ACK to dsReceive and on the matching reply back to dsReady;
 * a refusal or time-out ends in dsError. While m_paying stands, sending, replying and failing all
 * keep m_paySent and m_payConfirmed in step and journal them. With exit sensor protection a payout
 * from both cassettes runs as two commands whose results gather in Planned. Calls return once the
 * frame is sent and results arrive through the event loop; CheckCassette alone waits for its
 * answer.
 */
#include "DispenserUnit.h"

#include "ErrorHandling.h"
#include "PuloonProtocol.h"
#include "SerialPorts.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <algorithm>

namespace {

// Limit for a whole reply frame, counted from its SOH and not restarted by later bytes.
constexpr int kFrameTimeoutMs = 200;

QString StateName(TDispenserLinkState s)
{
    switch (s) {
    case dsReady: return QStringLiteral("dsReady");
    case dsSend: return QStringLiteral("dsSend");
    case dsReceive: return QStringLiteral("dsReceive");
    case dsError: return QStringLiteral("dsError");
    }
    return QString::number(int(s));
}

} // namespace

TDispenser::TDispenser(std::unique_ptr<TDispenserStatStorage> storage, const TDispenserConsts &consts,
                       quint8 cassetteCount)
    : TCustomDispenser(std::move(storage)), Port(std::make_unique<QSerialPort>()), Consts(consts)
{
    // Slots past cassetteCount get no store, so code that reaches them has to test for null. A
    // count larger than the array is cut to its size.
    for (quint8 i = 0; i < cassetteCount && i < Cassettes.size(); ++i)
        Cassettes[i] = &m_cassetteStore[i];
    QObject::connect(Port.get(), &QSerialPort::readyRead, Port.get(), [this] { PortDataReady(); });
    // Both timers fire once per start; a repeating RequestTimer would fail the same request again
    // and again.
    RequestTimer.setSingleShot(true);
    FrameTimer.setSingleShot(true);
    FrameTimer.setInterval(kFrameTimeoutMs);
    QObject::connect(&RequestTimer, &QTimer::timeout, &RequestTimer, [this] { RequestTimerTick(); });
    QObject::connect(&FrameTimer, &QTimer::timeout, &FrameTimer, [this] { FrameTimerTick(); });
    ClearPlan();
}

TDispenser::~TDispenser()
{
    RequestTimer.stop();
    FrameTimer.stop();
    if (Port->isOpen())
        Port->close();
}

void TDispenser::Log(const QString &text, bool withTime)
{
    if (FileLog)
        FileLog->Post(text, withTime);
}

// Always two digits at least: 5 gives "05", 171 gives "AB".
QString TDispenser::Hex2(quint8 value) { return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper(); }

// ------------------------------------------------------------------ port

bool TDispenser::GetOpen() { return Port->isOpen(); }

// Setting the state the port already has does nothing; opening can throw EDispenser, as OpenPort
// does.
void TDispenser::SetOpen(bool value)
{
    if (value != GetOpen()) {
        if (value)
            OpenPort();
        else
            ClosePort();
    }
}

// Two failures are told apart: no device for the configured number, and a device that exists but
// would not open. Both throw, so a normal return means the port is open.
void TDispenser::OpenPort()
{
    const TSerialOpenResult opened = OpenSerialPort(*Port, ComPort, TSerialStopBits::One);
    if (opened.Kind == TSerialOpenResult::NoDevice)
        throw EDispenser(QStringLiteral("[Disp]: не задан порт диспенсера (%1)").arg(ComPort));
    if (!opened.Ok())
        throw EDispenser(QStringLiteral("[Disp]: порт ") + Port->portName() + QStringLiteral(" не открыт: ") +
                         opened.Error);
}

void TDispenser::ClosePort()
{
    if (Port->isOpen())
        Port->close();
}

int TDispenser::GetComPort() { return ComPort; }
// Only stores the number; a port that is open keeps running on the old one until it is closed and
// opened again.
void TDispenser::SetComPort(int value) { ComPort = value; }

// ------------------------------------------------------------------ plain properties

bool TDispenser::GetExitSensorProtection() { return ExitSensorProtection; }

void TDispenser::SetExitSensorProtection(bool value)
{
    // Ignored outside dsReady, since ClearPlan would wipe the records that a cassette-by-cassette
    // payout in flight still needs.
    if (LinkState != dsReady)
        return;
    ExitSensorProtection = value;
    ClearPlan();
    Log(value ? QStringLiteral("[Disp]: Включена защита Exit-сенсора")
              : QStringLiteral("[Disp]: Отключена защита Exit-сенсора"));
}

TCassetteStat *TDispenser::GetCassette(quint8 index) { return index < Cassettes.size() ? Cassettes[index] : nullptr; }

// Copies the pointers, not the counters: the entries still refer to this dispenser's own cassettes
// and must not outlive it.
TCassetteArray TDispenser::GetCassettes()
{
    TCassetteArray a{};
    std::copy(Cassettes.begin(), Cassettes.end(), a.begin());
    return a;
}

QString TDispenser::GetVersionText() { return VersionText; }
bool TDispenser::GetBlocked() { return Blocked; }
void TDispenser::Block() { Blocked = true; }
bool TDispenser::CanEmpty() { return false; }

void TDispenser::DoDispensed(int amount)
{
    // Cleared before the base call, so a payout started from inside that call keeps its own flag.
    m_paying = false;
    TCustomDispenser::DoDispensed(std::max(amount, 0));
}

bool TDispenser::IsPayoutCommand(quint8 command) const
{
    // Zero is ruled out first, so a payout code left at 0 in Consts never matches.
    return command != 0 && (command == Consts.DispenseOneCommand[0] || command == Consts.DispenseOneCommand[1] ||
                            command == Consts.DispenseBothCommand);
}

// Journals the sent and confirmed sums. With guarding set, a failed write returns false and the
// caller must hold the command back; without it the notes have already moved, so the failure is
// logged and the result is still true.
bool TDispenser::ReportProgress(bool guarding)
{
    try {
        DoPayoutProgress(m_paySent, m_payConfirmed);
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ход выдачи не сохранен (отправлено %1, выдано %2): %3")
                .arg(m_paySent)
                .arg(m_payConfirmed)
                .arg(QString::fromUtf8(e.what())));
        return !guarding;
    }
}

// Serves link failures raised here as well as result bytes from the device, which is why both
// kinds of code share one switch.
QString TDispenser::ErrorText(quint8 code)
{
    switch (code) {
    case leNoAnswer: return QStringLiteral("No answer");
    case leRejected: return QStringLiteral("Request rejected");
    case leNoResponse: return QStringLiteral("No response");
    case leCorrupted: return QStringLiteral("Response corrupted");
    case lePacketTimeout: return QStringLiteral("Packet timeout");
    case puloon::ecdm::Good:
    case puloon::lcdm::Good:
    case puloon::lcdm::GoodWithRejects: return QStringLiteral("Ok (%1h)").arg(Hex2(code));
    default: return QStringLiteral("Unknown error code %1h").arg(Hex2(code));
    }
}

QString TDispenser::CommandName(quint8 command)
{
    for (const TDispenserCommand &c : Consts.Commands)
        if (c.Code == command)
            return QString::fromUtf8(c.Name);
    return QStringLiteral("Неизвестная комманда");
}

// Length from the driver's table, in its short or full form according to ShortAnswer; 0 when the
// command is not listed.
quint8 TDispenser::ReplyLength(quint8 command)
{
    for (const TDispenserCommand &c : Consts.Commands)
        if (c.Code == command)
            return ShortAnswer ? c.ShortReplyLength : c.ReplyLength;
    return 0;
}

int TDispenser::Reset() { return SendPlainRequest(Consts.ResetCommand); }

int TDispenser::RequestVersion() { return SendPlainRequest(Consts.VersionCommand); }

int TDispenser::RequestStatus() { return SendPlainRequest(Consts.StatusCommand); }

// Gathers sensor bits scattered over the reply into one word. Each table row names a sensor byte,
// a bit in it and the word bits to set, and counts only for a range of cassette counts. For
// example, a sensor byte of 05h with Bit 2 gives (5 >> 2) & 1 = 1, so the row's Word is added; Bit
// 1 gives 0 and adds nothing.
quint32 TDispenser::StatusWordOfReply()
{
    const quint8 count = GetCassetteCount();
    quint32 word = 0;
    for (const TStatusWordBit &b : Consts.StatusBits) {
        const quint8 sensor = b.Sensor < Consts.StatusSensorPos.size() ? puloon::ByteAt(Reply, Consts.StatusSensorPos[b.Sensor]) : 0;
        if (count >= b.MinCassettes && count <= b.MaxCassettes && ((sensor >> b.Bit) & 1))
            word |= b.Word;
    }
    return word;
}

// Judges the last StatusWord with the masks for this cassette count. A count without masks reads
// as faulty here and as not ready in IsReady, so an unknown layout never passes for a working one.
bool TDispenser::HasError()
{
    for (const TStatusWordMasks &m : Consts.StatusMasks)
        if (m.Cassettes == GetCassetteCount())
            return (StatusWord & m.Fault) != 0;
    return true;
}

bool TDispenser::IsReady()
{
    for (const TStatusWordMasks &m : Consts.StatusMasks)
        if (m.Cassettes == GetCassetteCount())
            return (StatusWord & m.NotReady) == 0;
    return false;
}

void TDispenser::OnReply()
{
    if (!IsSuccess(ReplyError))
        RaiseError(ReplyCommand, ReplyError);
}

// ------------------------------------------------------------------ sending

void TDispenser::SendRequest(quint8 command, quint8 count0, quint8 count1)
{
    // Returns without a word to the caller; the payout methods find out through SentResult, which
    // reads LinkState.
    if (Busy())
        return;
    // A frame that cannot be built is never sent, so the link stays where it was.
    if (!BuildPacket(command, count0, count1))
        return;
    if (m_paying && IsPayoutCommand(command)) {
        // What this command asks for is journalled before the device hears it;
        // a journal that cannot be written keeps the command back.
        qint32 asked = 0;
        // The sum in flight is added to what is already confirmed: with 1000 confirmed and 3 notes
        // of 100 asked for, m_paySent becomes 1300 while m_payConfirmed stays 1000. The gap
        // between the two is the money whose fate is open.
        if (Cassettes[0])
            asked += count0 * Cassettes[0]->Nominal;
        if (Cassettes[1])
            asked += count1 * Cassettes[1]->Nominal;
        m_paySent = m_payConfirmed + asked;
        // On failure the sums are made equal again and LinkState is still dsReady, so SentResult
        // turns this into -4.
        if (!ReportProgress(true)) {
            m_paySent = m_payConfirmed;
            return;
        }
    }
    LinkState = dsSend;
    Attempts = 0;
    LinkError = 0;
    // Kept for the reply: AnswersRequest aside, RecordPayout takes the requested counts from here
    // and FailRequest the command.
    RequestCommand = command;
    RequestCount0 = count0;
    RequestCount1 = count1;
    // Drops stale input, so a late ACK from an earlier exchange is not taken as the answer to this
    // frame.
    Port->clear(QSerialPort::Input);
    Port->write(Request);
    Port->flush();
    // First of two waits on the same timer: this one for the ACK, the next, started in HandleByte,
    // for the reply itself.
    RequestTimer.start(AckTimeoutMs);
    Log(QStringLiteral("[RS232]: отправлены данные: ") + QString::number(Request.size()));
    Log(u'\t' + TDataConversion::BytesToHex(Request), false);
}

// 0 means the request was accepted for sending, not that it succeeded; the outcome comes later
// through OnReply or OnError. As only a busy link refuses it, such a request can also bring the
// link out of dsError, where payouts are turned away.
int TDispenser::SendPlainRequest(quint8 command)
{
    if (Busy())
        return -1;
    SendRequest(command);
    return 0;
}

// Returns 0 once the command is on its way, -2 when the link is not in dsReady, otherwise the code
// from SentResult. A cassette above 1 sends nothing and so ends as -4.
int TDispenser::DispenseOne(quint8 cassette, quint8 count)
{
    const quint8 command = Consts.DispenseOneCommand[cassette == 0 ? 0 : 1];
    count = quint8(std::min<int>(count, puloon::MaxNotesPerRequest));
    if (LinkState != dsReady)
        return -2;
    Log(QStringLiteral("[Disp]: Отправляем команду на выплату ") + QString::number(count) +
        QStringLiteral(" банкнот из кассеты ") + QString::number(cassette));
    if (cassette <= 1)
        SendRequest(command, cassette == 0 ? count : 0, cassette == 1 ? count : 0);
    return SentResult();
}

// Counts go by cassette number, not by note value. With exit sensor protection and notes wanted
// from both, the cassettes are paid one after the other, so that a sensor error can be pinned to
// one of them; otherwise a single command covers both.
int TDispenser::DispenseTwo(quint8 count0, quint8 count1)
{
    count0 = quint8(std::min<int>(count0, puloon::MaxNotesPerRequest));
    count1 = quint8(std::min<int>(count1, puloon::MaxNotesPerRequest));
    if (LinkState != dsReady)
        return -2;
    if (ExitSensorProtection) {
        // The plan of the previous payout has to go first, or its Done marks would end the new one
        // early.
        ClearPlan();
        Planned[0].Requested = count0;
        Planned[1].Requested = count1;
        if (count0 > 0 && count1 > 0) {
            StartSplitPayout();
            return StartSplitWith(count0);
        }
    }
    Log(QStringLiteral("[Disp]: Отправляем команду на выплату ") + QString::number(count0) +
        QStringLiteral(" банкнот из кассеты ") + QStringLiteral("0") + QStringLiteral(", ") +
        QString::number(count1) + QStringLiteral(" банкнот из кассеты ") + QStringLiteral("1"));
    SendRequest(Consts.DispenseBothCommand, count0, count1);
    return SentResult();
}

// A failure to load the statistics is logged and does not reach the caller.
void TDispenser::LoadStatLogged()
{
    try {
        LoadStat();
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

// Reads the outcome of a SendRequest made just before: still under way is 0, dsReady means nothing
// was sent (-4), dsError that the link has failed (-3).
int TDispenser::SentResult() const
{
    switch (LinkState) {
    case dsSend:
    case dsReceive: return 0;
    case dsReady: return -4;
    case dsError: return -3;
    }
    return -5;
}

void TDispenser::SendControl(quint8 b)
{
    // Whatever of ours is still queued is flushed at every write, so the purge drops nothing.
    Port->clear(QSerialPort::Output);
    Port->write(QByteArray(1, char(b)));
    Port->flush();
}

// ------------------------------------------------------------------ receiving

void TDispenser::PortDataReady()
{
    // Standard exceptions from parsing or from a receiver's callback stop here, since they must
    // not travel into the Qt event loop.
    try {
        const qint64 waiting = Port->bytesAvailable();
        if (waiting <= 0) {
            Log(QStringLiteral("[RS232] Wrong com port data handler invoke with zero data"));
            return;
        }
        const QByteArray data = Port->readAll();
        Log(QStringLiteral("[RS232]: получены данные: ") + QString::number(data.size()));
        Log(u'\t' + TDataConversion::BytesToHex(data), false);
        Receive(data);
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

void TDispenser::Receive(const QByteArray &data)
{
    for (char c : data)
        HandleByte(quint8(c));
}

// Forgets the partial frame and its timer; RequestTimer runs on, so the wait for a reply keeps its
// limit.
void TDispenser::StopCollecting()
{
    RxCount = 0;
    ReplyStarted = false;
    FrameTimer.stop();
}

// One step of the link's state machine. In dsSend only ACK and NAK count and other bytes are
// dropped; in dsReceive bytes are dropped until SOH opens a frame, after which each new byte
// triggers a check of the whole frame.
void TDispenser::HandleByte(quint8 b)
{
    // Bytes nobody waits for pile up in the idle states; never let them run past the buffer.
    if (RxCount >= int(RxBuffer.size()))
        StopCollecting();
    RxBuffer[size_t(RxCount++)] = b;

    switch (LinkState) {
    case dsSend:
        if (b == puloon::ACK) {
            RequestTimer.stop();
            LinkState = dsReceive;
            StopCollecting();
            // Restarted with the reply's own limit, because the device may need far longer to pay
            // than to acknowledge.
            RequestTimer.start(ReplyTimeoutMs);
        } else if (b == puloon::NAK) {
            // Attempts is only counted: the first NAK ends the request, and nothing is sent again
            // here.
            ++Attempts;
            StopCollecting();
            FailRequest(leRejected);
        } else {
            StopCollecting();
        }
        break;
    case dsReceive:
        if (!ReplyStarted) {
            if (b == puloon::SOH) {
                // Moves SOH to the start of the buffer, so positions such as ReplyCommandPos hold
                // whatever came before it.
                RxBuffer[0] = b;
                RxCount = 1;
                ReplyStarted = true;
                FrameTimer.start();
            } else {
                StopCollecting();
            }
        } else {
            CheckCollected();
        }
        break;
    default:
        break;
    }
}

void TDispenser::CheckCollected()
{
    const QByteArray held(reinterpret_cast<const char *>(RxBuffer.data()), RxCount);
    // The command byte sets the expected length, so until it has arrived the length is passed as
    // 0.
    const int expected = RxCount > puloon::ReplyCommandPos ? ReplyLength(RxBuffer[puloon::ReplyCommandPos]) : 0;
    const puloon::TReplyCheck check = puloon::CheckReply(held, Consts.DeviceId, expected);
    if (check == puloon::TReplyCheck::Incomplete)
        return;
    Reply = held;
    // The buffer is emptied before the reply is handled, because handling can send the next
    // request; Reply holds its own copy.
    StopCollecting();
    if (check == puloon::TReplyCheck::Corrupted || !ReplyFieldsSound()) {
        Log(QStringLiteral("[Disp]: поврежденный пакет"));
        // LinkState stays dsReceive and RequestTimer is not restarted, so a repeated reply must
        // arrive within the time that is left.
        SendControl(puloon::NAK);
        return;
    }
    HandleCompleteReply();
}

void TDispenser::HandleCompleteReply()
{
    // Cleared before parsing, so ReportedSum counts only cassettes that this reply records.
    Reported = {};
    if (!ParseReply()) {
        Log(QStringLiteral("[Disp]: Неизвестная команда"));
        SendControl(puloon::NAK);
        return;
    }
    Log(QStringLiteral("[Disp]: получен ответ ") + Hex2(ReplyCommand) + QStringLiteral("h, запрошена комманда ") +
        Hex2(RequestCommand) + u'h');
    // A reply to something else is still acknowledged and passed to OnReply, but it neither ends
    // the wait nor touches the payout sums.
    if (AnswersRequest()) {
        RequestTimer.stop();
        // Set before OnReply, so that a follow-up request, such as the second step of a split
        // payout, finds the link free.
        LinkState = dsReady;
        // What the device says it paid is journalled before it hears the reply was taken.
        if (m_paying && IsPayoutCommand(RequestCommand)) {
            m_payConfirmed += ReportedSum();
            // Asked and paid are levelled: if 1300 was sent and the reply confirms 1200, both
            // become 1200 and nothing stays in flight.
            m_paySent = m_payConfirmed;
            ReportProgress(false);
        }
    }
    SendControl(puloon::ACK);
    OnReply();
    Log(QStringLiteral("\tСтатус - ") + StateName(LinkState), false);
}

void TDispenser::RequestTimerTick()
{
    try {
        if (LinkState == dsSend) {
            ++Attempts;
            FailRequest(leNoAnswer);
        } else if (LinkState == dsReceive) {
            FailRequest(leNoResponse);
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("[Disp]: ") + QString::fromUtf8(e.what()));
    }
}

// Discards a frame that stalled midway but does not fail the request; a new SOH may still start a
// good one before RequestTimer runs out.
void TDispenser::FrameTimerTick()
{
    if (LinkState == dsReceive && ReplyStarted) {
        Log(QStringLiteral("[Disp]: пакет не получен целиком за %1 мс, принятые байты отброшены").arg(kFrameTimeoutMs));
        StopCollecting();
    }
}

// Ends the request in dsError. The order matters: first the journal is settled, then notes already
// paid are reported, and OnError hears of the failure last.
void TDispenser::FailRequest(quint8 code)
{
    RequestTimer.stop();
    LinkError = code;
    LinkState = dsError;
    // A command the device refused or never acknowledged paid nothing; one it
    // took and never answered stays in flight: nobody can tell what it paid.
    if (m_paying && IsPayoutCommand(RequestCommand) && code != leNoResponse && m_paySent != m_payConfirmed) {
        m_paySent = m_payConfirmed;
        ReportProgress(false);
    }
    // A split payout whose first cassette has paid keeps the flag for now; DoDispensed, called
    // from FinishSplitPayout, clears it.
    if (m_paying && IsPayoutCommand(RequestCommand) && !(m_splitOpen && Planned[0].Done))
        m_paying = false;
    // A cassette already paid in a cassette-by-cassette payout stays paid when
    // the next step is lost on the link: report its notes before the failure.
    if (m_splitOpen && Planned[0].Done)
        FinishSplitPayout();
    else
        m_splitOpen = false;
    RaiseError(RequestCommand, code);
}

void TDispenser::RaiseError(quint8 command, quint8 code)
{
    if (OnError)
        OnError(this, command, code);
}

// ------------------------------------------------------------------ payout results

void TDispenser::RecordPayout(int cassette, quint8 status, quint8 exited, quint8 rejected, bool applyExitRule)
{
    if (cassette < 0 || cassette > 1)
        return;
    const quint8 requested = cassette == 0 ? RequestCount0 : RequestCount1;
    if (applyExitRule && ExitSensorProtection && requested > 0) {
        const QString format = QStringLiteral("[Disp]: Защита Exit-сенсора для кассеты %1. Запрошено %2, выдано (по "
                                              "протоколу): %3, Ошибка: %4h. ");
        // With these codes one note is taken to have left unseen by the sensor: 10 requested and 9
        // reported becomes 10. The exited < requested test keeps the correction from going above
        // the request, and the corrected figure is what the plan, the results and the statistics
        // all receive.
        if (exited < requested && Consts.ExitSensorCodes.test(ReplyError)) {
            Log(format.arg(cassette).arg(requested).arg(exited).arg(Hex2(ReplyError)) +
                QStringLiteral("Добавлена одна купюра."));
            ++exited;
        } else if (!IsSuccess(ReplyError)) {
            Log(format.arg(cassette).arg(requested).arg(exited).arg(Hex2(ReplyError)) +
                QStringLiteral("Добавление купюр не выполняется."));
        }
        Planned[size_t(cassette)].Dispensed = exited;
        // Done is set even when fewer notes came out, or none: it means the step was answered, not
        // that it paid in full.
        Planned[size_t(cassette)].Done = true;
    }
    Results[size_t(cassette)] = {status, requested, exited, rejected};
    Reported[size_t(cassette)] = true;
    if (TCassetteStat *c = Cassettes[size_t(cassette)])
        c->AddCounts(requested, exited, rejected);
}

void TDispenser::RecordTestNote(int cassette, quint8 status, quint8 exited, quint8 rejected)
{
    if (cassette < 0 || cassette > 1)
        return;
    const quint8 requested = cassette == 0 ? RequestCount0 : RequestCount1;
    Results[size_t(cassette)] = {status, requested, exited, rejected};
    Reported[size_t(cassette)] = true;
    // The statistics take a test note as one requested, none paid out and one rejected, whatever
    // the reply's own figures, which stay in Results.
    if (TCassetteStat *c = Cassettes[size_t(cassette)])
        c->AddCounts(1, 0, 1);
}

// Money paid according to the current reply alone: 3 notes of 500 and 2 of 100 give 1700.
// Cassettes it did not report are left out, although Results may still hold their older figures.
int TDispenser::ReportedSum() const
{
    int sum = 0;
    for (size_t i = 0; i < Results.size(); ++i)
        if (Reported[i] && Cassettes[i])
            sum += Results[i].Exited * Cassettes[i]->Nominal;
    return sum;
}

void TDispenser::ClearPlan()
{
    Planned.fill({});
    SplitPayout = false;
    m_splitOpen = false;
}

void TDispenser::StartSplitPayout()
{
    SplitPayout = true;
    m_splitOpen = true;
    Log(QStringLiteral("[Disp]: Раздельная выдача с защитой Exit-сенсора"));
}

// Runs after a step of a split payout was answered. It goes on to cassette 1 only if that step
// succeeded and cassette 1 is still due; otherwise it closes the payout with what is recorded.
void TDispenser::ContinueSplitPayout()
{
    if (Planned[1].Done || !IsSuccess(ReplyError)) {
        FinishSplitPayout();
        return;
    }
    DispenseCassette(1, quint8(Planned[1].Requested));
    // The second step could not be sent: what the first cassette paid is all there is.
    if (!Busy())
        FinishSplitPayout();
}

void TDispenser::FinishSplitPayout()
{
    // Closed before anything is reported, so a failure raised from inside DoDispensed cannot
    // finish the same payout twice.
    m_splitOpen = false;
    int sum = 0;
    // Adds both steps: 2 notes of 1000 and 5 of 100 report 2500. A cassette never reached counts
    // as 0.
    for (quint8 i = 0; i < GetCassetteCount() && i < Cassettes.size(); ++i)
        if (Cassettes[i])
            sum += Planned[i].Dispensed * Cassettes[i]->Nominal;
    Log(QStringLiteral("[Disp]: Раздельная выдача завершена. Выдано ") + QString::number(sum) +
        QStringLiteral(" руб."));
    DoDispensed(sum);
}

// ------------------------------------------------------------------ planning

int TDispenser::FirstCassette()
{
    // The larger note first; with equal notes cassette 1 goes first.
    return Cassettes[0]->Nominal > Cassettes[1]->Nominal ? 0 : 1;
}

// Asks the device for a fresh status and lowers count to what one command and the cassette can
// give: 10 wanted with 4 available gives 4 and cdPossible. Other event handlers run during the
// wait, so state read before the call may have changed after it.
int TDispenser::CheckCassette(quint8 index, int &count)
{
    if (Blocked)
        return cdBlocked;
    if (index >= GetCassetteCount() || index >= Cassettes.size() || !Cassettes[index])
        return cdCassetteNotSupported;
    if (RequestStatus() != 0)
        return cdNotReady;
    // The status reply, or the link's time-out, ends the wait.
    while (Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (LinkState == dsError || HasError())
        return cdDeviceFault;
    if (!IsReady())
        return cdNotReady;
    count = std::min(count, puloon::MaxNotesPerRequest);
    const int available = Cassettes[index]->GetAvailable();
    if (available >= count)
        return cdPossible;
    if (available > 0) {
        count = available;
        return cdPossible;
    }
    return cdNotEnoughNotes;
}

// Lowers amount to what can be paid and returns the reason when that is nothing. With notes of
// 1000 and 100 in sufficient number, 2350 becomes 2300.
int TDispenser::CanDispense(int &amount)
{
    switch (GetCassetteCount()) {
    case 1: {
        const int n = Cassettes[0] ? Cassettes[0]->Nominal : 0;
        if (n == 0)
            return cdNotReady;
        int count = amount / n;
        const int r = CheckCassette(0, count);
        amount = n * count;
        return r;
    }
    case 2: {
        const int first = FirstCassette();
        const int second = 1 - first;
        const int n1 = Cassettes[size_t(first)]->Nominal;
        if (n1 == 0)
            return cdNotReady;
        int c1 = amount / n1;
        const int r1 = CheckCassette(quint8(first), c1);
        // A first cassette that cannot pay is counted as zero, which leaves the whole amount to
        // the second.
        if (r1 != cdPossible)
            c1 = 0;
        const int p1 = c1 * n1;
        int p2 = 0;
        int r2 = cdPossible;
        const int n2 = Cassettes[size_t(second)]->Nominal;
        if (n2 > 0) {
            int c2 = (amount - p1) / n2;
            r2 = CheckCassette(quint8(second), c2);
            if (r2 != cdPossible)
                c2 = 0;
            p2 = c2 * n2;
        }
        amount = p1 + p2;
        if (p1 + p2 > 0)
            return cdPossible;
        // A first cassette whose notes are all too large pays nothing and is
        // no reason: the second one's is.
        return r1 != cdPossible ? r1 : r2;
    }
    default:
        return cdNotReady;
    }
}

// Starts a payout and returns the sum it planned, which may be below amount; a negative value
// means nothing was started. The sum really paid is reported later through DoDispensed.
int TDispenser::Dispense(int amount)
{
    if (amount <= 0)
        return -1;
    // Set before Plan, because SendRequest inside it journals only while the flag stands.
    // DispenseOne or DispenseTwo called directly therefore leave no journal entry.
    m_paying = true;
    m_paySent = 0;
    m_payConfirmed = 0;
    const int result = Plan(amount);
    if (result < 0)
        m_paying = false;
    return result;
}

// Takes as many of the larger notes as possible and fills the rest with the smaller. For 2300 with
// notes of 1000 and 100 that is 2 and 3; if only one 1000 is available it is 1 and 13, provided
// the limit per request allows 13. What no note fits is left out of the returned sum.
int TDispenser::Plan(int amount)
{
    switch (GetCassetteCount()) {
    case 1: {
        const int n = Cassettes[0] ? Cassettes[0]->Nominal : 0;
        if (n == 0)
            return -2;
        const int count = std::min(amount / n, puloon::MaxNotesPerRequest);
        const int sent = DispenseOne(0, quint8(count));
        return sent != 0 ? sent : n * count;
    }
    case 2: {
        const int first = FirstCassette();
        const int second = 1 - first;
        const int n1 = Cassettes[size_t(first)]->Nominal;
        if (n1 == 0)
            return -2;
        const int d1 = std::min({amount / n1, puloon::MaxNotesPerRequest, Cassettes[size_t(first)]->GetAvailable()});
        const int p1 = d1 * n1;
        const int n2 = Cassettes[size_t(second)]->Nominal;
        int d2 = 0;
        if (n2 > 0)
            d2 = std::min({(amount - p1) / n2, puloon::MaxNotesPerRequest, Cassettes[size_t(second)]->GetAvailable()});
        const int p2 = d2 * n2;
        // d1 and d2 follow note value but DispenseTwo expects cassette order, hence the swap when
        // cassette 1 holds the larger note.
        const int sent = first == 0 ? DispenseTwo(quint8(d1), quint8(d2)) : DispenseTwo(quint8(d2), quint8(d1));
        return sent != 0 ? sent : p1 + p2;
    }
    default:
        return -2;
    }
}
