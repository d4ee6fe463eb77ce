#pragma once
// The host side of one ccTalk device: one link, one request at a time (busy
// until its reply or the link's time-out), the learning of an unknown device
// address, and every exchange reported as an event on the owner thread
// through the device's own queue. Device families derive from it and add
// their requests and the parsing of the replies.
#include "DeviceUtils.h"
#include "Exceptions.h"
#include "ccTalk.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

/// A request that ended without an answer ("Packet timeout").
TERVANE_EXCEPTION(ECCTalkDevice, Exception)

namespace cctalk {
/// Headers of the standard requests the generic device knows by name.
namespace header {
constexpr quint8 ResetDevice = 1;
constexpr quint8 RequestCommsRevision = 4;
constexpr quint8 RequestBuildCode = 192;
constexpr quint8 CalculateRomChecksum = 197;
constexpr quint8 RequestSoftwareRevision = 241;
constexpr quint8 RequestSerialNumber = 242;
constexpr quint8 RequestProductCode = 244;
constexpr quint8 RequestEquipmentCategory = 245;
constexpr quint8 RequestManufacturerId = 246;
constexpr quint8 SimplePoll = 254;
} // namespace header
/// The host's own address on the line.
constexpr quint8 kHostAddress = 1;
/// Where a device is looked for until told otherwise; 0 means unknown.
constexpr quint8 kDefaultDeviceAddress = 40;
} // namespace cctalk

/// A queue message carrying one ccTalk frame (a copy, owned by the message).
class TCCTalkExchangeMessage : public TCustomExchangeMessage {
public:
    explicit TCCTalkExchangeMessage(quint8 kind, const TccTalkMessage &message = {})
        : TCustomExchangeMessage(kind), Message(message) {}
    TCCTalkExchangeMessage(quint8 kind, qint32 p1, qint32 p2, qint32 p3, const QString &text = {})
        : TCustomExchangeMessage(kind, p1, p2, p3, text) {}
    TccTalkMessage Message;
};

class TccTalkCustomDevice {
public:
    /// Kinds of the device's own queue.
    enum : quint8 { kindOpened = 1, kindClosed = 2, kindCommandSent = 3, kindReply = 4 };

    /// Host 1, device 40; the link's thread is running, its port closed.
    TccTalkCustomDevice();
    /// Closes the port and stops the link.
    virtual ~TccTalkCustomDevice();
    TccTalkCustomDevice(const TccTalkCustomDevice &) = delete;
    TccTalkCustomDevice &operator=(const TccTalkCustomDevice &) = delete;

    /// Serial port number, at most 65535 when the port is opened.
    quint32 ComPort = 0;
    quint8 DeviceAddress = cctalk::kDefaultDeviceAddress;
    quint8 HostAddress = cctalk::kHostAddress;
    /// The request most recently sent.
    TccTalkMessage LastRequest;
    /// The reply most recently delivered through the queue (set by DoReply).
    TccTalkMessage LastReply;

    // Events, all on the owner thread, from the device's queue.
    std::function<void(TccTalkCustomDevice *sender, const TccTalkMessage &message)> OnCommandSent;
    std::function<void(TccTalkCustomDevice *sender, const TccTalkMessage &message)> OnReply;
    std::function<void(TccTalkCustomDevice *sender)> OnOpened;
    std::function<void(TccTalkCustomDevice *sender)> OnClosed;
    std::function<void(TccTalkCustomDevice *sender, int code)> OnDeviceError;

    /// Opens the port on the link's thread; OnOpened follows. True.
    /// A port number above 65535 raises ERangeError.
    bool Open();
    void Close();
    /// True whatever the link does: callers cannot tell an absent device from a quiet one.
    bool IsOpen() const { return true; }

    /// A request is outstanding: sent, and neither answered nor timed out.
    bool Busy() const { return m_busy; }
    /// The last request ended by the link's time-out instead of a reply.
    bool LastRequestTimedOut() const { return m_timedOut; }
    /// Requests ended by the time-out so far.
    int TimeoutCount() const { return m_timeouts; }
    /// The answer to the last request as it arrived (LastReply follows later, through the queue).
    const TccTalkMessage &LastAnswer() const { return m_answer; }
    /// The answer is the standard refusal (NAK) rather than a plain reply.
    static constexpr quint8 kNakHeader = 5;

    /// Sends the message, unless a request is outstanding: then it is dropped
    /// without a report (callers that must not lose it wait for !Busy()).
    void SendMessage(const TccTalkMessage &message);
    void SendTo(quint8 source, quint8 destination, const QByteArray &data, quint8 header);
    /// From the host to the device.
    void SendCommand(quint8 header, const QByteArray &data = {});
    void SendHeader(quint8 header) { SendCommand(header); }

    virtual void Reset();
    void RequestCommsRevision() { SendHeader(cctalk::header::RequestCommsRevision); }
    void RequestBuildCode() { SendHeader(cctalk::header::RequestBuildCode); }
    void RequestRomChecksum() { SendHeader(cctalk::header::CalculateRomChecksum); }
    void RequestSoftwareRevision() { SendHeader(cctalk::header::RequestSoftwareRevision); }
    void RequestSerialNumber() { SendHeader(cctalk::header::RequestSerialNumber); }
    void RequestProductCode() { SendHeader(cctalk::header::RequestProductCode); }
    void RequestEquipmentCategory() { SendHeader(cctalk::header::RequestEquipmentCategory); }
    void RequestManufacturerId() { SendHeader(cctalk::header::RequestManufacturerId); }
    void SimplePoll() { SendHeader(cctalk::header::SimplePoll); }

protected:
    virtual void PostOpened();
    virtual void DoOpened();
    virtual void PostClosed();
    virtual void DoClosed();
    virtual void PostCommandSent(const TccTalkMessage &message);
    virtual void DoCommandSent(const TccTalkMessage &message);
    virtual void PostReply(const TccTalkMessage &message);
    virtual void DoReply(const TccTalkMessage &message);
    /// Handles a reply at once, while the link delivers it; true when the
    /// base learnt the device's address from it.
    virtual bool ProcessReply(const TccTalkMessage &message);
    /// Something went wrong with the request in flight (a time-out, or a
    /// reply that could not be handled); the base only logs it.
    virtual void ExchangeFailed(const QString &why, std::exception_ptr error);
    virtual void DoDeviceError(int code);
    /// The OnMessage of the device's queue: kinds 1 to 4; others are ignored.
    virtual void QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg);
    /// Handles every event waiting for the calling thread; the waits call it.
    virtual void ProcessMessages();

    /// Handles events until no request is outstanding.
    void WaitWhileBusy();
    TExchangeMessageQueue &Queue() { return *m_queue; }
    TTestThreadedConnection &Connection() { return *m_connection; }

private:
    void LinkPacket(const TccTalkMessage &reply);
    void LinkError();

    bool m_busy = false;
    bool m_timedOut = false;
    TccTalkMessage m_answer;
    int m_timeouts = 0;
    std::unique_ptr<TExchangeMessageQueue> m_queue;
    std::unique_ptr<TTestThreadedConnection> m_connection;
};
