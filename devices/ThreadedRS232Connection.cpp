/*
 * Carries requests and replies between an owner thread and a serial thread. Send posts a record to
 * the worker's queue, whose handler packs it, writes it and starts the answer timer. Incoming
 * bytes gather in one buffer, are cut into packets there and travel back through the owner's queue
 * to Dispatch, which calls DoPacket or the callbacks. The two threads also share the atomics
 * m_sent, m_exchangeState and m_running. The worker exists from construction to destruction of the
 * connection, while the port may open and close many times in between.
 */
#include "ThreadedRS232Connection.h"

#include "ErrorHandling.h"
#include "SerialPorts.h"

#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <future>
#include <vector>

namespace {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

} // namespace

/// Everything of the link that belongs to the serial thread: the port, both
/// timers, the thread queue and the receive buffer. Made, used and freed there.
class TRS232Worker : public QObject {
public:
    explicit TRS232Worker(TRS232ThreadedConnection *link);
    ~TRS232Worker() override;

    bool OpenPort(quint16 comNumber, int bufferSize);
    void ClosePort();
    TExchangeMessageQueue &ThreadQueue() { return m_threadQueue; }

private:
    QString Tag() const { return QStringLiteral("[RS232 ") + m_link->m_className + u']'; }
    void Log(const QString &text)
    {
        if (m_link->OnLog)
            m_link->OnLog(text);
    }
    // Ownership of the record moves into the queue message, so the serial thread must not touch it
    // afterwards. Dispatch picks the message up by its kind.
    void Post(quint8 kind, TProtocolMessagePtr record = nullptr)
    {
        m_link->m_ownerQueue.Post(std::make_unique<TRS232ExchangeMessage>(kind, std::move(record)));
    }
    void Receive();
    void CutPackets();
    int SafeUnpack(TProtocolMessagePtr &message);
    void ClosePacket(const QString &why);
    void WritePacket(const TProtocolMessage &message);
    void PacketTimeout();
    void AnswerTimeout();

    TRS232ThreadedConnection *m_link;
    QSerialPort m_port;
    QTimer m_packetTimer;
    QTimer m_answerTimer;
    TExchangeMessageQueue m_threadQueue;
    // Sized once per OpenPort. The first m_rxCount bytes are received but not yet cut, and a frame
    // in progress starts at index 0.
    std::vector<char> m_rx;
    int m_rxCount = 0;
    // True from a frame's first byte until it is cut, refused or timed out; the packet timer runs
    // for the same span.
    bool m_packetOpen = false;
    quint32 m_written = 0; ///< requests taken from the thread queue
};

TRS232Worker::TRS232Worker(TRS232ThreadedConnection *link) : m_link(link)
{
    DayLog(Tag() + QStringLiteral("Connection thread id = #")
           + QString::number(quintptr(QThread::currentThreadId()), 16).toUpper().rightJustified(4, u'0'));
    // Left as a repeating timer, so PacketTimeout and ClosePacket have to stop it themselves.
    m_packetTimer.setInterval(TRS232ThreadedConnection::kPacketTimeoutMs);
    m_answerTimer.setInterval(TRS232ThreadedConnection::kAnswerTimeoutMs);
    m_answerTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early, which would cut a device's answer short.
    m_packetTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_packetTimer, &QTimer::timeout, this, [this] { PacketTimeout(); });
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { AnswerTimeout(); });
    connect(&m_port, &QSerialPort::readyRead, this, [this] { Receive(); });
    m_threadQueue.OnMessage = [this](TExchangeMessageQueue *, TCustomExchangeMessage *msg) {
        if (msg->Kind != TRS232ThreadedConnection::kindSend)
            return;
        // Counted even when the record is null or the write fails, because Send has already
        // counted it in m_sent. A skipped count would leave the two numbers unequal, and
        // AnswerTimeout would then return early for later requests too.
        ++m_written;
        auto *request = static_cast<TRS232ExchangeMessage *>(msg);
        if (request->Record)
            WritePacket(*request->Record);
        // Restarted whatever the write did: a request that never left is reported by the time-out.
        m_answerTimer.start();
    };
}

TRS232Worker::~TRS232Worker()
{
    m_packetTimer.stop();
    m_answerTimer.stop();
    if (m_port.isOpen())
        m_port.close();
}

bool TRS232Worker::OpenPort(quint16 comNumber, int bufferSize)
{
    // An open port keeps its buffer and its number, and no second kindConnected is posted.
    if (m_port.isOpen())
        return true;
    m_rx.assign(size_t(bufferSize), 0);
    m_rxCount = 0;
    m_packetOpen = false;
    const TSerialOpenResult opened = OpenSerialPort(m_port, comNumber, TSerialStopBits::Two);
    if (!opened.Ok()) {
        DayLog(Tag() + QStringLiteral("Cannot open port ") + SerialDeviceName(comNumber) + QStringLiteral(": ")
               + opened.Error);
        // Takes back the flag that Open set in advance; otherwise the next Open would return true
        // without trying the port.
        m_link->m_running = false;
        Post(TRS232ThreadedConnection::kindError);
        return false;
    }
    Post(TRS232ThreadedConnection::kindConnected);
    return true;
}

// Does nothing on a port that is not open, so a Close after a failed Open brings no OnDisconnect.
void TRS232Worker::ClosePort()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    // Nothing of this session may reach the next one: no half packet, no late time-out.
    m_packetTimer.stop();
    m_answerTimer.stop();
    m_packetOpen = false;
    m_rxCount = 0;
    Post(TRS232ThreadedConnection::kindDisconnected);
}

void TRS232Worker::Receive()
{
    if (m_port.bytesAvailable() <= 0) {
        DayLog(QStringLiteral("[RS232] Wrong com port data handler invoke with zero data"));
        return;
    }
    // Read until the port is empty: a full buffer that was emptied by a
    // packet must not leave bytes behind until the next arrival.
    while (m_port.bytesAvailable() > 0) {
        // At least 1 here: CutPackets returns either with an empty buffer or with fewer bytes than
        // the buffer holds.
        const int room = int(m_rx.size()) - m_rxCount;
        const qint64 got = m_port.read(m_rx.data() + m_rxCount, room);
        if (got <= 0)
            return;
        Log(QStringLiteral("RX: ")
            + TDataConversion::BytesToHex(QByteArray(m_rx.data() + m_rxCount, int(got))));
        m_rxCount += int(got);
        CutPackets();
    }
}

// Takes as many whole frames as the buffer holds. With 8 bytes and a first frame of 5, Unpack
// gives 5, the other 3 move to the front, and the loop opens a new packet for them with a full
// time-out of its own. If they are incomplete, Unpack gives -1 and they wait for the next arrival.
void TRS232Worker::CutPackets()
{
    for (;;) {
        if (!m_packetOpen && m_rxCount > 0) {
            m_packetOpen = true;
            // Counted from the packet's first byte, never from an older period.
            m_packetTimer.start();
            Log(QStringLiteral("Open packet"));
        }
        if (!m_packetOpen)
            return;
        TProtocolMessagePtr message;
        const int n = SafeUnpack(message);
        // With no way to tell where the next frame begins, everything received so far is dropped,
        // including bytes behind the bad frame.
        if (n == -2) {
            ClosePacket(QStringLiteral("Paket invalid. Close packet"));
            m_rxCount = 0;
            return;
        }
        if (n == -1) {
            if (m_rxCount < int(m_rx.size())) {
                Log(QStringLiteral("Waiting packet"));
                return;
            }
            // A frame that cannot fit the buffer would stall the link for good.
            DayLog(Tag() + QStringLiteral("Receive buffer full, ") + QString::number(m_rxCount)
                   + QStringLiteral(" bytes dropped"));
            ClosePacket(QStringLiteral("Paket invalid. Close packet"));
            m_rxCount = 0;
            return;
        }
        ClosePacket(QStringLiteral("Packet end. Close packet"));
        // The two ranges may overlap, which memmove allows and memcpy does not.
        std::memmove(m_rx.data(), m_rx.data() + n, size_t(m_rxCount - n));
        m_rxCount -= n;
        Post(TRS232ThreadedConnection::kindPacket, std::move(message));
    }
}

// Narrows whatever the packer does to three outcomes that CutPackets can rely on: -2, -1, or a
// length within the received bytes together with a record. A std::exception counts as -2.
int TRS232Worker::SafeUnpack(TProtocolMessagePtr &message)
{
    int n = -2;
    try {
        n = m_link->m_packer->Unpack(m_rx.data(), m_rxCount, message);
    } catch (const std::exception &e) {
        DayLog(Tag() + QStringLiteral("Unpack failed: ") + TLog::ExceptionLine(e));
        return -2;
    }
    if (n == -1 || n == -2)
        return n;
    // A result of 0 would make CutPackets loop forever on the same bytes. A result of 9 for 6
    // received bytes would give memmove a length of -3, which becomes huge as size_t.
    if (n < 1 || n > m_rxCount || !message) {
        DayLog(Tag() + QStringLiteral("Unpack gave ") + QString::number(n) + QStringLiteral(" for ")
               + QString::number(m_rxCount) + QStringLiteral(" bytes"));
        return -2;
    }
    return n;
}

// Ends the time-out but leaves the bytes alone; each caller then adjusts m_rxCount itself.
void TRS232Worker::ClosePacket(const QString &why)
{
    m_packetOpen = false;
    m_packetTimer.stop();
    Log(why);
}

// Failures end here with a log line at most. The caller starts the answer timer regardless, so the
// owner learns of them through OnError after 5000 ms.
void TRS232Worker::WritePacket(const TProtocolMessage &message)
{
    char buffer[TRS232ThreadedConnection::kTxBufferSize] = {};
    int n = 0;
    try {
        n = m_link->m_packer->Pack(message, buffer, int(sizeof buffer));
    } catch (const std::exception &e) {
        DayLog(Tag() + QStringLiteral("Pack failed: ") + TLog::ExceptionLine(e));
        return;
    }
    if (n <= 0)
        return;
    if (n > int(sizeof buffer)) {
        DayLog(Tag() + QStringLiteral("Pack gave ") + QString::number(n) + QStringLiteral(" bytes, nothing sent"));
        return;
    }
    // A full count means QSerialPort has taken the bytes into its own buffer, so the local array
    // may go out of scope before they are on the wire.
    if (!m_port.isOpen() || m_port.write(buffer, n) != n)
        DayLog(Tag() + QStringLiteral("Write failed: ") + m_port.errorString());
}

// The 500 ms cover the whole packet: later bytes do not extend them. m_exchangeState is left as it
// is, so an unanswered request can still bring its own OnError later.
void TRS232Worker::PacketTimeout()
{
    m_packetTimer.stop();
    if (!m_packetOpen)
        return;
    m_packetOpen = false;
    m_rxCount = 0;
    DayLog(QStringLiteral("[RS232] Packet timeout"));
    Log(QStringLiteral("Packet timeout. Close packet"));
    Post(TRS232ThreadedConnection::kindError);
}

// An answer does not stop this timer; it runs out and finds esAnswered. Example of the count
// check: the second Send has raised m_sent to 2 while m_written is still 1, so the first request's
// time-out is ignored.
void TRS232Worker::AnswerTimeout()
{
    m_answerTimer.stop();
    // A newer request is still on its way here; its write restarts the time-out.
    if (m_written != m_link->m_sent.load())
        return;
    quint8 waiting = TRS232ThreadedConnection::esWaiting;
    // One atomic step from waiting to no answer, so an esAnswered set meanwhile by the owner
    // thread is not overwritten and no error is posted.
    if (!m_link->m_exchangeState.compare_exchange_strong(waiting, TRS232ThreadedConnection::esNoAnswer))
        return;
    DayLog(QStringLiteral("[RS232] Device not answer"));
    Post(TRS232ThreadedConnection::kindError);
}

namespace {

/// Runs the worker's whole life on the thread, so the port and its notifiers
/// are made and freed where they are used.
class TRS232Thread : public QThread {
public:
    TRS232Thread(TRS232ThreadedConnection *link, TRS232Worker **worker) : m_link(link), m_worker(worker) {}
    std::promise<void> Ready;

protected:
    // The worker's address is stored before Ready is fulfilled, so the constructor waiting on it
    // sees a valid m_worker. exec then serves the port, the timers and the queue until quit.
    void run() override
    {
        {
            TRS232Worker worker(m_link);
            *m_worker = &worker;
            Ready.set_value();
            exec();
            *m_worker = nullptr;
        }
    }

private:
    TRS232ThreadedConnection *m_link;
    TRS232Worker **m_worker;
};

} // namespace

TRS232ThreadedConnection::TRS232ThreadedConnection(std::unique_ptr<ICustomPacket> packer, const QString &className)
    : m_className(className), m_packer(std::move(packer))
{
    // Set before the thread starts, so the handler is in place for whatever the worker posts
    // first.
    m_ownerQueue.OnMessage = [this](TExchangeMessageQueue *, TCustomExchangeMessage *msg) { Dispatch(msg); };
    auto thread = std::make_unique<TRS232Thread>(this, &m_worker);
    std::future<void> ready = thread->Ready.get_future();
    thread->start();
    // Open, Close and Send use m_worker without a null check, which relies on this wait.
    ready.wait();
    m_thread = std::move(thread);
}

// The wait must finish before the members go, since the worker uses the packer and the owner queue
// through its link. The worker's destructor closes the port without posting, so no OnDisconnect
// comes from here.
TRS232ThreadedConnection::~TRS232ThreadedConnection()
{
    m_thread->quit();
    m_thread->wait();
}

bool TRS232ThreadedConnection::Open(quint16 comNumber, int bufferSize)
{
    if (bufferSize < 1)
        throw EConnectionError(QStringLiteral("Receive buffer size must be positive"));
    if (m_running)
        return true;
    m_running = true;
    // Waited for, so that a device whose port will not open is never taken
    // for one that is starting up. The serial thread never waits for this one.
    TRS232Worker *worker = m_worker;
    bool opened = false;
    // Blocks until OpenPort has returned on the serial thread. Calling Open from that thread, for
    // instance inside OnLog, would deadlock.
    QMetaObject::invokeMethod(
        worker, [worker, comNumber, bufferSize] { return worker->OpenPort(comNumber, bufferSize); },
        Qt::BlockingQueuedConnection, &opened);
    return opened;
}

// Returns before the port is closed, though IsOpen is false at once. An Open right after it is
// still in order: ClosePort is queued first on the same worker, so it runs before OpenPort.
void TRS232ThreadedConnection::Close()
{
    m_running = false;
    TRS232Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->ClosePort(); }, Qt::QueuedConnection);
}

// Does not check for an open port; on a closed one the write fails and the answer time-out reports
// it.
void TRS232ThreadedConnection::Send(TProtocolMessagePtr message)
{
    m_exchangeState = esWaiting;
    // Raised before the post, so m_written cannot get ahead of m_sent.
    ++m_sent;
    m_worker->ThreadQueue().Post(std::make_unique<TRS232ExchangeMessage>(kindSend, std::move(message)));
}

void TRS232ThreadedConnection::SetOneByOne(bool value)
{
    m_ownerQueue.SetOneByOne(value);
    m_worker->ThreadQueue().SetOneByOne(value);
}

// An override that does not call this must call SetAnswered itself, or the request ends in a
// time-out; LastMessage then stays null.
void TRS232ThreadedConnection::DoPacket(const TProtocolMessage &message)
{
    m_lastMessage = &message;
    SetAnswered();
}

void TRS232ThreadedConnection::SetAnswered() { m_exchangeState = esAnswered; }

void TRS232ThreadedConnection::Dispatch(TCustomExchangeMessage *msg)
{
    switch (msg->Kind) {
    case kindConnected:
        if (OnConnect)
            OnConnect(this);
        break;
    case kindDisconnected:
        if (OnDisconnect)
            OnDisconnect(this);
        break;
    case kindPacket: {
        auto *packet = static_cast<TRS232ExchangeMessage *>(msg);
        if (!packet->Record)
            break;
        // Clears the pointer even when DoPacket throws, because the record dies with the queue
        // message.
        struct TClearLast {
            const TProtocolMessage *&last;
            ~TClearLast() { last = nullptr; }
        } clear{m_lastMessage};
        DoPacket(*packet->Record);
        break;
    }
    case kindError:
        if (OnError)
            OnError(this);
        break;
    default:
        break;
    }
}
