/*
 * Collects each connection's bytes until the blank line that ends an HTTP head, records the path
 * from the request line, then writes Answer and closes, or leaves the connection open when Silent.
 */
#include "TestRelayServer.h"

#include <QTcpSocket>

#include <memory>

TTestRelayServer::TTestRelayServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, this, [this, s, head] {
                head->append(s->readAll());
                // The head may arrive in several pieces, so nothing is read from it before its end
                // is there.
                if (!head->contains("\r\n\r\n") || head->size() > 65536)
                    return;
                const QList<QByteArray> first = head->left(head->indexOf("\r\n")).split(' ');
                // "GET /a HTTP/1.1" records "/a"; a line without a space records an empty path.
                Paths.append(first.size() > 1 ? first[1] : QByteArray());
                head->clear();
                if (Silent)
                    return;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(Answer.size()) + "\r\n\r\n" + Answer);
                s->disconnectFromHost();
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

bool TTestRelayServer::Listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString TTestRelayServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}
