/*
 * Carries one command at a time from Send through Transmit to the link, and back through
 * AcceptPacket and PacketReceived, or through ConnectionError, into EndExchange, which starts the
 * next one waiting. m_busy marks the exchange in flight, m_request holds its command, and tickets
 * tell Transact when its own command has ended. Traffic and port changes are posted to the event
 * queue, whose messages QueueMessage hands to the callbacks. Waiting runs a nested event loop, so
 * timers and callbacks, and through them further commands, can run inside Transact, WaitFor and
 * Pause.
 */
#include "SSPDevice.h"

#include "ErrorHandling.h"
#include "ExceptionHook.h"
#include "SSPConnection.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kReceiveBuffer = 1024;

QString Hex2(quint8 v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QChar(u'0')).toUpper();
}

} // namespace

TSSPCustomDevice::TSSPCustomDevice(const TSSPFixedKey &fixedKey)
    : m_eventQueue(std::make_unique<TExchangeMessageQueue>()),
      m_connection(std::make_unique<TSSPConnection>(fixedKey)),
      m_pollTimer(std::make_unique<QTimer>())
{
    // The handlers capture this, so they hold only while the object stays at its address; the
    // class deletes copying.
    m_eventQueue->OnMessage = [this](TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) {
        QueueMessage(sender, msg);
    };
    m_connection->OnConnect = [this](TRS232ThreadedConnection *) { ConnectionOpened(); };
    m_connection->OnDisconnect = [this](TRS232ThreadedConnection *) { ConnectionClosed(); };
    m_connection->OnError = [this](TRS232ThreadedConnection *) { ConnectionError(); };
    m_connection->AcceptPacket = [this](const TSSPMessage &reply) { return AcceptPacket(reply); };
    m_connection->OnPacket = [this](TSSPConnection *, const TSSPMessage &reply) { PacketReceived(reply); };
    m_pollTimer->setInterval(kPollIntervalMs);
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, [this] {
        // A timer handler is no place for an exception to leave by.
        try {
            PollTick();
        } catch (const std::exception &e) {
            HandleUnhandledException(QStringLiteral("SSP poll"), e);
        } catch (...) {
            HandleUnhandledException(QStringLiteral("SSP poll"));
        }
    });
}

TSSPCustomDevice::~TSSPCustomDevice()
{
    m_pollTimer->stop();
    for (QEventLoop *loop : m_waits)
        loop->quit();
    // The link's thread stops before the queue its answers would reach goes.
    m_connection.reset();
    m_eventQueue.reset();
}

void TSSPCustomDevice::Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

bool TSSPCustomDevice::Open()
{
    // The link takes a 16-bit number; without this check 65537 would silently become port 1.
    if (ComPort < 0 || ComPort > 0xFFFF)
        throw ESSPDevice(QStringLiteral("Port number %1 out of range").arg(ComPort));
    return m_connection->Open(quint16(ComPort), kReceiveBuffer);
}

void TSSPCustomDevice::Close()
{
    m_connection->Close();
}

bool TSSPCustomDevice::IsOpen() const
{
    // reset() empties the pointer before it deletes the link, so a callback made during that
    // teardown finds null here.
    return m_connection && m_connection->IsOpen();
}

int TSSPCustomDevice::SendCommand(quint8 command, const QByteArray &data)
{
    return Send(TSSPMessage(Address, false, command, data));
}

int TSSPCustomDevice::Send(const TSSPMessage &message)
{
    if (!IsOpen())
        return -1;
    // Tickets count up from 1 in the order of the calls. Transact foretells its own as
    // m_nextTicket + 1, so a call must take exactly one, and nothing may take one between the two.
    const quint64 ticket = ++m_nextTicket;
    if (m_busy) {
        if (int(m_waiting.size()) >= kMaxWaiting) {
            Log(QStringLiteral("[SSP] Command $%1 dropped: %2 commands wait already").arg(Hex2(message.Command)).arg(kMaxWaiting));
            m_results.erase(ticket);
            m_endedTicket = std::max(m_endedTicket, ticket);
            return -1;
        }
        m_waiting.push_back({message, ticket});
        return 0;
    }
    m_currentTicket = ticket;
    if (m_needSync && message.Command != ssp::kSync) {
        // The flags went out of step with a command that never got through.
        m_waiting.push_front({message, ticket});
        // The SYNC runs under ticket 0, so its end is not taken for the end of the command. That
        // one waits at the front of the queue and gets its ticket back when EndExchange sends it.
        m_currentTicket = 0;
        Transmit(TSSPMessage(Address, true, ssp::kSync));
        return 0;
    }
    Transmit(message);
    return 0;
}

// Begins a new exchange: resets the attempt count, picks the sequence flag and stores the request
// that replies are matched against. The caller makes sure that nothing is in flight and has set
// m_currentTicket.
void TSSPCustomDevice::Transmit(const TSSPMessage &message)
{
    m_busy = true;
    m_attempts = 1;
    m_request = message;
    m_request.Repeat = false;
    // SYNC goes out with the flag set and restarts the alternation, so the commands after it carry
    // 0, 1, 0 and so on.
    if (message.Command == ssp::kSync) {
        m_request.SeqFlag = true;
        m_seqToggle = false;
        m_needSync = false;
    } else {
        m_request.SeqFlag = m_seqToggle;
        m_seqToggle = !m_seqToggle;
    }
    PostEvent(std::make_unique<TSSPExchangeMessage>(kindCommandSent, Redacted(m_request)));
    m_connection->SendMessage(m_request);
}

TSSPReply TSSPCustomDevice::Transact(quint8 command, const QByteArray &data)
{
    const quint64 ticket = m_nextTicket + 1;
    // The slot must exist before sending, because EndExchange stores a result only for a ticket it
    // finds in m_results. Commands sent without Transact have no slot and leave nothing behind.
    m_results[ticket] = TSSPReply{command, false, 0, {}};
    if (SendCommand(command, data) != 0) {
        m_results.erase(ticket);
        return TSSPReply{command, false, 0, {}};
    }
    // The link answers or times out every command, and a closed port ends them all.
    WaitFor([&] { return m_endedTicket >= ticket; }, 60000);
    // If the wait ended without an answer, the slot still holds the unanswered default from above.
    // Once it is erased, a late end finds no slot and stores nothing.
    TSSPReply result = m_results[ticket];
    m_results.erase(ticket);
    return result;
}

bool TSSPCustomDevice::WaitIdle(int timeoutMs)
{
    return WaitFor([this] { return !m_busy; }, timeoutMs);
}

bool TSSPCustomDevice::WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    m_waits.push_back(&loop);
    // WakeWaiters ends exec() on any change of the device, not just the one awaited, so the
    // condition is tested again each time. The single-shot timer turns inactive when it fires,
    // which ends the wait at the limit.
    while (!done() && limit.isActive() && IsOpen())
        loop.exec();
    // Waits can nest and loop lives in this stack frame, so its pointer has to leave m_waits
    // before the return.
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), &loop), m_waits.end());
    return done();
}

void TSSPCustomDevice::Pause(int ms)
{
    // This loop is not entered in m_waits, so WakeWaiters can't cut the pause short.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void TSSPCustomDevice::WakeWaiters()
{
    for (QEventLoop *loop : m_waits)
        loop->quit();
}

int TSSPCustomDevice::Sync() { return SendCommand(ssp::kSync); }
int TSSPCustomDevice::Poll() { return SendCommand(ssp::kPoll); }
int TSSPCustomDevice::HostProtocolVersion() { return SendCommand(ssp::kHostProtocolVersion, QByteArray(1, char(6))); }
int TSSPCustomDevice::GetSerialNumber() { return SendCommand(ssp::kGetSerialNumber); }
int TSSPCustomDevice::GetFirmwareVersion() { return SendCommand(ssp::kGetFirmwareVersion); }
int TSSPCustomDevice::GetDatasetVersion() { return SendCommand(ssp::kGetDatasetVersion); }

void TSSPCustomDevice::RestartPollTimer()
{
    // Starting an active QTimer begins its interval again. A stopped one stays stopped, so this
    // can't switch polling on while the port is closed.
    if (m_pollTimer->isActive())
        m_pollTimer->start();
}

bool TSSPCustomDevice::AcceptPacket(const TSSPMessage &reply)
{
    if (!m_busy) {
        Log(QStringLiteral("[SSP] Reply $%1 while no command is outstanding, ignored").arg(Hex2(reply.Command)));
        return false;
    }
    // The flag alternates from command to command: once a command has gone out with 1, a late
    // answer to the one before it still carries 0 and fails here.
    if (reply.SeqFlag != m_request.SeqFlag) {
        // The answer to an earlier command, come late or repeated.
        Log(QStringLiteral("[SSP] Reply $%1 for another sequence flag than command $%2, ignored")
                .arg(Hex2(reply.Command), Hex2(m_request.Command)));
        return false;
    }
    return true;
}

void TSSPCustomDevice::PacketReceived(const TSSPMessage &reply)
{
    // An answer to another command puts the next poll a full interval off; answers to polls leave
    // the timer's rhythm alone.
    if (m_request.Command != ssp::kPoll)
        RestartPollTimer();
    PostEvent(std::make_unique<TSSPExchangeMessage>(kindReply, Redacted(reply)));
    // Built while m_request is still the command answered; EndExchange may transmit the next one
    // and overwrite it.
    const TSSPReply result{m_request.Command, true, reply.Command, reply.Data};
    // The exchange ends whatever the reading does, so the next command can go.
    struct TEnd {
        TSSPCustomDevice *device;
        const TSSPReply &result;
        ~TEnd()
        {
            // A destructor is noexcept by default, and this one also runs while an exception from
            // HandleReply unwinds, so anything that escaped would end the program.
            try {
                device->EndExchange(result);
            } catch (...) {
                Log(QStringLiteral("[SSP] The next command could not be sent"));
            }
        }
    } end{this, result};
    if (reply.Command != ssp::kStatusOk) {
        // A device that refuses its polls says so at every poll: once is enough.
        const bool again = m_request.Command == ssp::kPoll && reply.Command == m_lastPollRefusal;
        // The comparison above has to come before this store, or every refusal would look like a
        // repeat. An accepted poll clears the value further down, so a refusal after it is logged
        // again.
        if (m_request.Command == ssp::kPoll)
            m_lastPollRefusal = reply.Command;
        if (!again)
            Log(QStringLiteral("[SSP] Command $%1 refused, status $%2%3")
                .arg(Hex2(m_request.Command), Hex2(reply.Command),
                     reply.Data.isEmpty() ? QString() : QStringLiteral(", data: ") + TDataConversion::BytesToHex(reply.Data.left(8))));
        return;
    }
    if (m_request.Command == ssp::kPoll)
        m_lastPollRefusal = 0;
    // m_busy is still set here, so commands sent from a reply handler join the queue and go out
    // when end is destroyed.
    HandleReply(reply);
}

void TSSPCustomDevice::EndExchange(const TSSPReply &result)
{
    // The port may have been closed while the reply was being handled; ConnectionClosed has then
    // ended everything, and a second end must change nothing.
    if (!m_busy)
        return;
    m_busy = false;
    if (m_currentTicket != 0) {
        if (auto it = m_results.find(m_currentTicket); it != m_results.end())
            it->second = result;
        m_endedTicket = std::max(m_endedTicket, m_currentTicket);
    }
    m_currentTicket = 0;
    if (!m_waiting.empty() && IsOpen()) {
        const TWaiting next = m_waiting.front();
        m_waiting.pop_front();
        m_currentTicket = next.Ticket;
        // A pending SYNC takes this turn: the command goes back to the front and gives up its
        // ticket until it is really sent.
        if (m_needSync && next.Message.Command != ssp::kSync) {
            m_waiting.push_front(next);
            m_currentTicket = 0;
            Transmit(TSSPMessage(Address, true, ssp::kSync));
        } else {
            Transmit(next.Message);
        }
    }
    // Comes after the next command has started, so WaitIdle finds m_busy set again and sleeps on
    // until the queue has run empty.
    WakeWaiters();
}

void TSSPCustomDevice::ConnectionOpened()
{
    m_pollTimer->start();
    PostEvent(std::make_unique<TSSPExchangeMessage>(kindOpened));
    WakeWaiters();
}

void TSSPCustomDevice::ConnectionClosed()
{
    m_pollTimer->stop();
    // Nothing outstanding survives the port: every waiting command ends unanswered.
    m_waiting.clear();
    m_busy = false;
    m_currentTicket = 0;
    // Ends every ticket handed out so far. A Transact still waiting finds its slot untouched and
    // returns it as unanswered.
    m_endedTicket = m_nextTicket;
    // After a close, the first command of the next session is led by a SYNC, unless it is one
    // itself.
    m_needSync = true;
    PostEvent(std::make_unique<TSSPExchangeMessage>(kindClosed));
    WakeWaiters();
}

void TSSPCustomDevice::ConnectionError()
{
    if (!m_busy)
        return;
    // With kMaxAttempts at 2, the first failure sends the command again and the second gives it
    // up.
    if (m_attempts < kMaxAttempts && IsOpen()) {
        // The same packet with the same flag: a device that took it repeats its answer.
        ++m_attempts;
        Log(QStringLiteral("[SSP] No answer to command $%1, sent again").arg(Hex2(m_request.Command)));
        // Goes to the link directly: Transmit would flip the flag, and would set m_attempts back
        // to 1, so the retries would never run out.
        TSSPMessage again = m_request;
        again.Repeat = true;
        PostEvent(std::make_unique<TSSPExchangeMessage>(kindCommandSent, Redacted(again)));
        m_connection->SendMessage(again);
        return;
    }
    Log(QStringLiteral("[SSP] Command $%1 got no answer").arg(Hex2(m_request.Command)));
    // Whether the device took the command is unknown, and with it the flag it expects next. This
    // must be set before EndExchange, which reads it to choose what goes out.
    m_needSync = true;
    EndExchange(TSSPReply{m_request.Command, false, 0, {}});
}

void TSSPCustomDevice::PostEvent(std::unique_ptr<TCustomExchangeMessage> msg)
{
    m_eventQueue->Post(std::move(msg));
}

TSSPMessage TSSPCustomDevice::Redacted(const TSSPMessage &message)
{
    // The numbers of the key exchange stay inside the program.
    TSSPMessage copy = message;
    if (message.Command == ssp::kSetGenerator || message.Command == ssp::kSetModulus ||
        message.Command == ssp::kRequestKeyExchange)
        copy.Data.clear();
    return copy;
}

int TSSPCustomDevice::HandleReply(const TSSPMessage &reply)
{
    // The reply's own command byte is a status, so only the request tells what the data means.
    switch (m_request.Command) {
    case ssp::kPoll:
        ParsePoll(reply.Data);
        return 0;
    case ssp::kGetSerialNumber:
        if (reply.Data.size() != 4) {
            Log(QStringLiteral("[SSP] Serial number reply of %1 bytes, 4 expected").arg(reply.Data.size()));
            // A wrong length keeps the old SerialNumber but still counts as handled, hence 0 and
            // not -1.
            return 0;
        }
        SerialNumber = TSSPUtils::BytesToIntLE(reply.Data, 4);
        return 0;
    case ssp::kGetFirmwareVersion:
        FirmwareText = TSSPUtils::BytesToString(reply.Data, int(reply.Data.size()));
        return 0;
    case ssp::kGetDatasetVersion:
        DatasetText = TSSPUtils::BytesToString(reply.Data, int(reply.Data.size()));
        return 0;
    default:
        return -1;
    }
}

void TSSPCustomDevice::ParsePoll(const QByteArray &data)
{
    if (data.isEmpty()) {
        // An empty reply forgets the last event, so the same event coming back later counts as a
        // change and is logged.
        LastEvent = 0;
        LastEventData = 0;
        return;
    }
    const ssp::TSSPPollSplit split = ssp::SplitPollReply(data);
    QString name;
    for (const ssp::TSSPPollEvent &event : split.Events) {
        PollEvent(event.Code, event.Data);
        // PollEvent has seen this event, but it is neither logged nor recorded, so LastEvent keeps
        // the one before it.
        if (event.Code == ssp::evDisabled)
            continue;
        PollEventName(event.Code, name);
        if (event.Code != LastEvent)
            Log(QStringLiteral("[SSP] Changed poll state to %1 ($%2), Data: %3")
                    .arg(name, Hex2(event.Code), TDataConversion::BytesToHex(event.Data)));
        // Updated inside the loop, so each event is compared with the one just before it, even
        // within the same reply.
        LastEvent = event.Code;
        LastEventData = event.Data.isEmpty() ? 0 : quint8(event.Data[0]);
    }
    // The bytes left exclude the event's own code: in a reply of 5 bytes with the cut event at
    // byte 3, one is left.
    if (split.Truncated) {
        QString cut;
        PollEventName(split.TruncatedCode, cut);
        Log(QStringLiteral("[SSP] Poll reply cut short: event %1 ($%2) at byte %3 needs %4 data bytes, %5 left; "
                           "the rest of the reply is dropped: %6")
                .arg(cut, Hex2(split.TruncatedCode))
                .arg(split.TruncatedAt)
                .arg(split.Needed)
                .arg(data.size() - split.TruncatedAt - 1)
                .arg(TDataConversion::BytesToHex(data)));
    }
}

void TSSPCustomDevice::PollEvent(quint8, const QByteArray &) {}

void TSSPCustomDevice::PollTick()
{
    // A tick during an exchange is skipped, not queued, so polls don't pile up behind a slow
    // answer.
    if (IsOpen() && !m_busy)
        Poll();
}

void TSSPCustomDevice::QueueMessage(TExchangeMessageQueue *, TCustomExchangeMessage *msg)
{
    // Derived classes can post other message types through PostEvent, so the cast may give null
    // and the traffic cases check it.
    auto *own = dynamic_cast<TSSPExchangeMessage *>(msg);
    switch (msg->Kind) {
    case kindOpened:
        if (OnOpened)
            OnOpened(this);
        break;
    case kindClosed:
        if (OnClosed)
            OnClosed(this);
        break;
    case kindCommandSent:
        if (OnCommandSent && own)
            OnCommandSent(this, own->Message);
        break;
    case kindReply:
        if (OnReply && own)
            OnReply(this, own->Message);
        break;
    default:
        break;
    }
}
