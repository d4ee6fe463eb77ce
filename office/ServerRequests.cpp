// The server's requests to the kiosk, the kiosk's reports, the end of the
// program on the server's word and the extra-info worker.
#include "IOManage.h"
#include "CompExtraInfo.h"
#include "MiscFunc.h"
#include "ServerPackets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>

namespace {

/// How long the answer to request 117 may take to leave before the sockets close.
constexpr int kFlushMs = 2000;

// Refuses a record whose length differs from the packet's fixed size. It throws before SendPacket
// is reached, so nothing of a malformed report goes out. With 5 bytes where 8 belong, the text
// reads "alert of 5 bytes, 8 expected".
void CheckSize(const QByteArray &record, int size, const char *what)
{
    if (record.size() != size)
        throw EIOManager(QStringLiteral("%1 of %2 bytes, %3 expected").arg(QLatin1String(what)).arg(record.size()).arg(size));
}

} // namespace

// Ties each request type to a handler. An empty QByteArray is still an answer, one without a body;
// nullopt is for the request whose answer the handler has sent itself. The On... callbacks are
// tested when a request arrives, so they may be set after this call or left unset.
void TIOManager::RegisterServerRequests()
{
    // Both types share one handler and one body size. The type is captured by value because the
    // loop variable is gone by the time a request comes in; OnLinkCheck gets it to tell the two
    // apart.
    for (const quint16 type : {PacketTypes::LinkCheck, PacketTypes::LinkCheckAlt})
        RegisterRequest(type, PacketSizes::LinkCheck, [this, type](const TLinkPacket &p) -> std::optional<QByteArray> {
            if (ServerPackets::LinkCheckPasses(p.Body)) {
                if (OnLinkCheck)
                    OnLinkCheck(type);
            } else {
                // A failed check gets the same empty answer as a passed one; it differs only in
                // the log entry and in OnLinkCheck not being called.
                Log(QStringLiteral("link check %1 failed").arg(p.PacketNumber));
            }
            return QByteArray();
        });
    RegisterRequest(PacketTypes::OperatorData, PacketSizes::OperatorData,
                    [this](const TLinkPacket &p) -> std::optional<QByteArray> {
                        if (OnOperatorData)
                            OnOperatorData(p.Body);
                        return QByteArray();
                    });
    RegisterRequest(PacketTypes::Terminate, 0, [this](const TLinkPacket &p) -> std::optional<QByteArray> {
        // The answer must leave before the sockets close, so TerminateRequest sends it under the
        // request's correlation id and nothing is left to return here.
        TerminateRequest(p.CorrelationId);
        return std::nullopt;
    });
    RegisterRequest(PacketTypes::DeferredCommand, PacketSizes::DeferredCommand,
                    [this](const TLinkPacket &p) -> std::optional<QByteArray> {
                        // A handler that fails leaves the request unanswered; the dispatcher logs it.
                        QByteArray status(PacketSizes::DeferredStatus, '\0');
                        // The callback fills the status in place; with no callback set, the answer
                        // is all zero bytes.
                        if (OnDeferredCommand)
                            OnDeferredCommand(p.Body, status);
                        if (status.size() != PacketSizes::DeferredStatus) {
                            Log(QStringLiteral("deferred command status of %1 bytes; sent as 11").arg(status.size()));
                            // Short statuses are padded with zero bytes at the end and long ones
                            // are cut, so the answer keeps its fixed size whatever the callback
                            // did to the array.
                            status = status.leftJustified(PacketSizes::DeferredStatus, '\0', true);
                        }
                        return status;
                    });
}

// One deadline covers all sockets together: if the first uses 1500 ms of the 2000, the others
// share the remaining 500.
void TIOManager::FlushSockets()
{
    // Closing drops what is still queued: let the last answer leave first, within a bound.
    QDeadlineTimer deadline(kFlushMs);
    // The loop walks a copy of the list, so it stays valid if m_channels changes while a wait is
    // running.
    QList<QTcpSocket *> sockets(m_channels.begin(), m_channels.end());
    sockets.append(m_main);
    for (QTcpSocket *s : sockets) {
        if (s->state() != QAbstractSocket::ConnectedState)
            continue;
        s->flush();
        // The time can run out between the test and the wait, so at least 1 ms is asked for. A
        // wait that fails gives up on this socket only; the loop goes on to the next.
        while (s->bytesToWrite() > 0 && !deadline.hasExpired())
            if (!s->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
    }
}

// Order matters: the answer is sent and flushed while the sockets are still open, the state flags
// drop before CloseAll so that code run by the closing sees the link as down, and only then is the
// program told to quit.
void TIOManager::TerminateRequest(qint32 correlationId)
{
    Log(QStringLiteral("the server ends the program"));
    SendPacket(PacketTypes::Terminate, {}, correlationId, 1);
    FlushSockets();
    m_connected = false;
    m_terminalLoggedIn = false;
    // A counter rather than a flag, so an outer muted section stays muted after this one ends.
    ++m_muted;
    CloseAll();
    --m_muted;
    if (QuitApplication)
        QuitApplication();
    else
        QCoreApplication::quit();
    // QCoreApplication::quit() only asks the event loop to end and then returns, so this callback
    // still runs.
    if (OnTerminateRequest)
        OnTerminateRequest(this);
}

// ---- reports ----------------------------------------------------------------

void TIOManager::SendAlert(const QByteArray &record)
{
    CheckSize(record, PacketSizes::Alert, "alert");
    SendPacket(PacketTypes::Alert, record, 0, 1);
}

void TIOManager::SendDeviceStatus(const QByteArray &record)
{
    CheckSize(record, PacketSizes::DeviceStatus, "device status");
    SendPacket(PacketTypes::DeviceStatus, record, 0, 1);
}

void TIOManager::SendStatusUnchanged() { SendPacket(PacketTypes::StatusUnchanged, {}, 0, 1); }

void TIOManager::SendIncassation(const QByteArray &record)
{
    CheckSize(record, PacketSizes::Incassation, "collection report");
    SendPacket(PacketTypes::Incassation, record, 0, 1);
}

// Unlike the other reports, which pass correlation id 0, this one carries the id given by the
// caller, so that it can be matched to an earlier command.
void TIOManager::SendDeferredStatus(const QByteArray &status, qint32 correlationId)
{
    CheckSize(status, PacketSizes::DeferredStatus, "deferred command status");
    SendPacket(PacketTypes::DeferredStatus, status, correlationId, 1);
}

// ---- extra information ------------------------------------------------------

void TIOManager::CollectExtraInfo()
{
    // The worker gets copies: it never touches the packet layer or the link's state.
    ServerPackets::TExtraInfoTexts texts{TerminalGuid(), ValidatorSerial, ValidatorAsset, ExtraText,
                                         ValidatorCurrency};
    const QPointer<TIOManager> self(this);
    TCustomThread::RunOnce([self, texts]() mutable {
        QByteArray record;
        try {
            TExtraInfoExtractor extractor;
            extractor.Extract();
            record = extractor.Record();
            extractor.Clear();
        } catch (const std::exception &) {
            // The hardware fields stay zero; the link's own fields still go out.
        }
        record = ServerPackets::ExtraInfoRecord(record, texts);
        texts.TerminalGuid.fill(QLatin1Char('0'));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, record] {
                if (self)
                    self->Safely([&] { self->SendPacket(PacketTypes::ExtraInfo, record, 0, 1); });
            },
            Qt::QueuedConnection);
    });
}
