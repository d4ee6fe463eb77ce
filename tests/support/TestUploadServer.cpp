/*
 * Gathers each connection's bytes in its own buffer until the header and the announced data are
 * complete, records them as one Upload, and then acts as Behaviour says. A connection carries at
 * most one upload.
 */
#include "TestUploadServer.h"

#include <QTcpSocket>

#include <memory>

namespace {

// Three 4-byte numbers, the kind byte, the 4-byte length and 17 digest bytes: 12 + 1 + 4 + 17.
constexpr int kHeaderSize = 34;
/// More than any upload may carry: the kiosk cuts files to 30,000,000 bytes before compressing them.
constexpr qint32 kMaxData = 31 * 1000 * 1000;

qint32 I32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return qint32(v);
}

} // namespace

TTestUploadServer::TTestUploadServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &TTestUploadServer::NewConnection);
}

TTestUploadServer::~TTestUploadServer() = default;

bool TTestUploadServer::Listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

void TTestUploadServer::NewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        ++Connections;
        s->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        // Set once the upload is recorded or refused, so later bytes on the connection are
        // ignored.
        auto done = std::make_shared<bool>(false);
        connect(s, &QTcpSocket::readyRead, this, [this, s, buffer, done] {
            buffer->append(s->readAll());
            if (*done || buffer->size() < kHeaderSize)
                return;
            const qint32 length = I32(*buffer, 13);
            // Checked before the sum below: a negative length would pass as complete, and a huge
            // one could overflow.
            if (length < 0 || length > kMaxData) {
                *done = true;
                s->abort();
                return;
            }
            // A length of 10 waits for 44 bytes.
            if (buffer->size() < kHeaderSize + length)
                return;
            *done = true;
            // Recorded before the answer goes out, so a client that has the answer finds its
            // upload listed.
            Uploads.append({I32(*buffer, 0), I32(*buffer, 4), I32(*buffer, 8), quint8(buffer->at(12)), length,
                            buffer->mid(17, 17), buffer->mid(kHeaderSize, length)});
            buffer->clear();
            switch (Behaviour) {
            case TBehaviour::Answer:
                s->write(QByteArray(1, char(AnswerByte)));
                s->disconnectFromHost();
                break;
            case TBehaviour::CloseSilently:
                s->disconnectFromHost();
                break;
            case TBehaviour::StaySilent:
                break;
            }
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}
