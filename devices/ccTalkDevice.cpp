/*
 * Pairs requests with answers for one device and reports opening, closing, requests and replies
 * later, through the device's queue. SendMessage marks the device busy; the link's reply or error
 * callback clears that mark at once, whereas OnReply waits for the queue. A reply therefore passes
 * through twice: first ProcessReply while the link delivers it, then DoReply from the queue. Both
 * consult LastRequest, because a plain ccTalk reply carries header 0 and does not say which
 * request it answers.
 */
#include "ccTalkDevice.h"

#include "ErrorHandling.h"

#include <QCoreApplication>
#include <QThread>

namespace {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

} // namespace

TccTalkCustomDevice::TccTalkCustomDevice()
    : m_queue(std::make_unique<TExchangeMessageQueue>()), m_connection(std::make_unique<TTestThreadedConnection>())
{
    m_queue->SetOneByOne(true);
    // Bound through the object so that a family's override receives its own kinds.
    m_queue->OnMessage = [this](TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) { QueueMessage(sender, msg); };
    m_connection->SetOneByOne(true);
    m_connection->OnConnect = [this](TRS232ThreadedConnection *) { PostOpened(); };
    m_connection->OnDisconnect = [this](TRS232ThreadedConnection *) { PostClosed(); };
    m_connection->OnPacket = [this](TTestThreadedConnection *, const TccTalkMessage *m) {
        if (m)
            LinkPacket(*m);
    };
    m_connection->OnError = [this](TRS232ThreadedConnection *) { LinkError(); };
}

TccTalkCustomDevice::~TccTalkCustomDevice()
{
    // The link goes first: its thread stops and nothing more reaches the queue.
    m_connection->OnConnect = nullptr;
    // Clearing the handlers before Close keeps it from reaching the virtual Post methods when the
    // derived part of the object is already gone.
    m_connection->OnDisconnect = nullptr;
    m_connection->OnPacket = nullptr;
    m_connection->OnError = nullptr;
    m_connection->Close();
    m_connection.reset();
    m_queue.reset();
}

bool TccTalkCustomDevice::Open()
{
    // ComPort has 32 bits and the link takes 16, so without this check 65537 would open port 1.
    if (ComPort > 65535)
        throw ERangeError(QStringLiteral("Range check error: port %1").arg(ComPort));
    return m_connection->Open(quint16(ComPort), 1024);
}

void TccTalkCustomDevice::Close() { m_connection->Close(); }

void TccTalkCustomDevice::SendMessage(const TccTalkMessage &message)
{
    if (m_busy)
        return;
    m_busy = true;
    m_timedOut = false;
    // After a time-out LastAnswer() is then an empty message instead of the reply to an earlier
    // request.
    m_answer = {};
    LastRequest = message;
    PostCommandSent(message);
    m_connection->Send(message);
}

void TccTalkCustomDevice::SendTo(quint8 source, quint8 destination, const QByteArray &data, quint8 header)
{
    SendMessage(TccTalkMessage(source, destination, header, data));
}

void TccTalkCustomDevice::SendCommand(quint8 header, const QByteArray &data)
{
    SendTo(HostAddress, DeviceAddress, data, header);
}

void TccTalkCustomDevice::Reset() { SendHeader(cctalk::header::ResetDevice); }

void TccTalkCustomDevice::PostOpened() { m_queue->Post(std::make_unique<TCCTalkExchangeMessage>(kindOpened)); }

void TccTalkCustomDevice::DoOpened()
{
    if (OnOpened)
        OnOpened(this);
}

void TccTalkCustomDevice::PostClosed() { m_queue->Post(std::make_unique<TCCTalkExchangeMessage>(kindClosed)); }

void TccTalkCustomDevice::DoClosed()
{
    if (OnClosed)
        OnClosed(this);
}

void TccTalkCustomDevice::PostCommandSent(const TccTalkMessage &message)
{
    m_queue->Post(std::make_unique<TCCTalkExchangeMessage>(kindCommandSent, message));
}

void TccTalkCustomDevice::DoCommandSent(const TccTalkMessage &message)
{
    if (OnCommandSent)
        OnCommandSent(this, message);
}

void TccTalkCustomDevice::PostReply(const TccTalkMessage &message)
{
    m_queue->Post(std::make_unique<TCCTalkExchangeMessage>(kindReply, message));
}

void TccTalkCustomDevice::DoReply(const TccTalkMessage &message)
{
    // LinkPacket has already set LastAnswer(), so a reply dropped here still ended the request.
    if (message.Destination != HostAddress)
        return;
    LastReply = message;
    // Normally ProcessReply has learnt the address by now; this also covers an override that does
    // not call the base.
    if (LastRequest.Header == cctalk::header::RequestSerialNumber && DeviceAddress == 0 && message.Header == 0)
        DeviceAddress = message.Source;
    if (OnReply)
        OnReply(this, message);
}

bool TccTalkCustomDevice::ProcessReply(const TccTalkMessage &message)
{
    // With DeviceAddress 0, a serial number reply from source 40 sets it to 40; a refusal with
    // header 5 teaches nothing.
    if (LastRequest.Header == cctalk::header::RequestSerialNumber && DeviceAddress == 0 && message.Header == 0) {
        DeviceAddress = message.Source;
        return true;
    }
    return false;
}

void TccTalkCustomDevice::ExchangeFailed(const QString &why, std::exception_ptr)
{
    DayLog(QStringLiteral("[ccTalk] ") + why);
}

void TccTalkCustomDevice::DoDeviceError(int code)
{
    if (OnDeviceError)
        OnDeviceError(this, code);
}

void TccTalkCustomDevice::QueueMessage(TExchangeMessageQueue *, TCustomExchangeMessage *msg)
{
    auto *m = dynamic_cast<TCCTalkExchangeMessage *>(msg);
    if (!m)
        return;
    switch (m->Kind) {
    case kindOpened: DoOpened(); break;
    case kindClosed: DoClosed(); break;
    case kindCommandSent: DoCommandSent(m->Message); break;
    case kindReply: DoReply(m->Message); break;
    default: break;
    }
}

void TccTalkCustomDevice::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// To be called on the owner thread, where the link delivers its replies. Handlers run inside this
// loop, and one that sends another request prolongs the wait. On return the queued OnReply may
// still be undelivered.
void TccTalkCustomDevice::WaitWhileBusy()
{
    // The link ends every request within its answer time-out, so this ends too.
    while (m_busy) {
        ProcessMessages();
        if (m_busy)
            QThread::msleep(1);
    }
}

void TccTalkCustomDevice::LinkPacket(const TccTalkMessage &reply)
{
    // Cleared before ProcessReply so that an override may send its next request from there;
    // otherwise SendMessage would drop it.
    m_busy = false;
    m_answer = reply;
    try {
        ProcessReply(reply);
    } catch (const std::exception &e) {
        // The reply is bad, not the program: whoever waits for it is told, nothing leaves the delivery.
        ExchangeFailed(QStringLiteral("Reply to header %1 not handled: %2")
                           .arg(LastRequest.Header)
                           .arg(TLog::ExceptionLine(e)),
                       std::current_exception());
    }
    // Queued even when ProcessReply threw, so the frame still reaches DoReply.
    PostReply(reply);
}

void TccTalkCustomDevice::LinkError()
{
    // The link reports a request without an answer and a frame left half-received alike.
    const bool waiting = m_busy;
    // The old state is kept in waiting: a half-received frame without a request neither sets
    // m_timedOut nor adds to m_timeouts, and ExchangeFailed then gets a null exception.
    m_busy = false;
    if (waiting) {
        m_timedOut = true;
        ++m_timeouts;
    }
    ExchangeFailed(QStringLiteral("Packet timeout (request header %1 to address %2%3)")
                       .arg(LastRequest.Header)
                       .arg(LastRequest.Destination)
                       .arg(waiting ? QString() : QStringLiteral(", no request outstanding")),
                   waiting ? std::make_exception_ptr(ECCTalkDevice(QStringLiteral("Packet timeout"))) : nullptr);
}
