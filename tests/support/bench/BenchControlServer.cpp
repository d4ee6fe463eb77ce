/*
 * Carries the control's command lines over a local socket. Listen claims the socket path,
 * NewClient wires up each connection, and every complete line goes through TBenchControl::Execute,
 * with the reply written back as one line. Send is the blocking client side of the same exchange.
 */
#include "BenchControlServer.h"

#include "BenchControl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>

namespace {
/// A Unix socket's path must fit in sockaddr_un.sun_path with its terminating zero.
constexpr qsizetype kMaxSocketPath = 107;
/// No command is this long; a client that sends more without a line end is not speaking the control.
constexpr qint64 kMaxLine = 4096;
} // namespace

TBenchControlServer::TBenchControlServer(TBenchControl &control) : m_control(control)
{
    connect(&m_server, &QLocalServer::newConnection, this, &TBenchControlServer::NewClient);
}

TBenchControlServer::~TBenchControlServer()
{
    m_server.close(); // removes the socket file
}

bool TBenchControlServer::Listen(const QString &path, QString &error)
{
    // Measured in encoded bytes, not characters, as a non-ASCII letter can take more than one.
    if (path.toLocal8Bit().size() > kMaxSocketPath) {
        error = QStringLiteral("the control socket's path is too long for a Unix socket: %1").arg(path);
        return false;
    }
    // A bench that crashed leaves its socket file behind, which would make listen fail. The probe
    // tells such a leftover from a running bench, whose file must not be removed; only when nobody
    // answers is the file deleted.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
        error = QStringLiteral("another bench answers on %1; end it first").arg(path);
        return false;
    }
    QLocalServer::removeServer(path);
    // Has to be set before listen, which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server.errorString());
        return false;
    }
    m_path = path;
    return true;
}

void TBenchControlServer::NewClient()
{
    // One signal may stand for several waiting connections, so all are taken.
    while (QLocalSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            // A command may end the bench; the client can be gone by the time the reply is made.
            QPointer<QLocalSocket> guard(client);
            // One readyRead can bring several lines, or part of one; a part stays buffered until
            // its line end comes. The guard is tested first, since the previous command may have
            // deleted the client.
            while (guard && client->canReadLine()) {
                const QString line = QString::fromUtf8(client->readLine()).trimmed();
                const QString reply = m_control.Execute(line);
                if (guard) {
                    client->write(reply.toUtf8() + '\n');
                    client->flush();
                }
            }
            // Measured only once no complete line is left, so many short commands sent together do
            // not trip the limit.
            if (guard && !client->canReadLine() && client->bytesAvailable() > kMaxLine) {
                client->write(QByteArrayLiteral("error no line end within 4096 bytes; the connection is closed\n"));
                client->disconnectFromServer();
            }
        });
    }
}

// False covers no connection, no answer in time and an "error" reply; in each case reply holds the
// text.
bool TBenchControlServer::Send(const QString &path, const QString &command, QString &reply, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        reply = QStringLiteral("error no bench answers on %1: %2").arg(path, socket.errorString());
        return false;
    }
    socket.write(command.toUtf8() + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine()) {
        // The waits share one time budget that starts after connecting: with 5000 ms allowed and
        // 1200 gone, the next wait gets 3800.
        if (clock.elapsed() > timeoutMs || !socket.waitForReadyRead(int(timeoutMs - clock.elapsed()))) {
            reply = QStringLiteral("error the bench did not answer '%1'").arg(command);
            return false;
        }
    }
    reply = QString::fromUtf8(socket.readLine()).trimmed();
    return reply.startsWith(QStringLiteral("ok"));
}
