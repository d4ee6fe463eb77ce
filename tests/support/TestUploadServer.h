#pragma once
// The back office's upload server on 127.0.0.1: reads the 34-byte header and
// the data it announces, records both, and then answers one byte, closes the
// connection without a word, or keeps it open and says nothing.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class TTestUploadServer : public QObject {
    Q_OBJECT
public:
    enum class TBehaviour { Answer, CloseSilently, StaySilent };
    struct Upload {
        qint32 UploadId = 0;
        qint32 TerminalArg = 0;
        qint32 JobId = 0;
        quint8 Kind = 0;
        qint32 Length = 0;
        /// The 17 bytes after the length: a length byte and the MD5 digest.
        QByteArray Digest;
        QByteArray Data;
    };

    TTestUploadServer();
    ~TTestUploadServer() override;

    bool Listen();
    quint16 Port() const { return m_server.serverPort(); }

    TBehaviour Behaviour = TBehaviour::Answer;
    quint8 AnswerByte = 1;
    /// Uploads whose header and data arrived whole, in arrival order.
    QList<Upload> Uploads;
    int Connections = 0;

private:
    void NewConnection();

    QTcpServer m_server;
};
