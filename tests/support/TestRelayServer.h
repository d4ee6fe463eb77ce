#pragma once
// A relay stub: a small HTTP server on 127.0.0.1 that answers every GET with a
// chosen body, or keeps silent. It records the request paths.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class TTestRelayServer : public QObject {
    Q_OBJECT
public:
    TTestRelayServer();
    bool Listen();
    /// "http://127.0.0.1:<port>/"
    QString BaseUrl() const;

    QByteArray Answer;
    bool Silent = false;
    QList<QByteArray> Paths;

private:
    QTcpServer m_server;
};
