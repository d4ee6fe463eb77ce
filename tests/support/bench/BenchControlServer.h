#pragma once
// The control's local socket: a Unix socket file in the bench's folder that
// takes one command per line (UTF-8) and answers each with one line, in
// order. Any number of clients may be connected at once.
#include <QLocalServer>
#include <QString>

class TBenchControl;

class TBenchControlServer : public QObject {
public:
    explicit TBenchControlServer(TBenchControl &control);
    ~TBenchControlServer() override;

    /// Listens on Path; false with the reason when another bench answers
    /// there or the socket cannot be made. A file left by a bench that is gone is replaced.
    bool Listen(const QString &path, QString &error);
    QString Path() const { return m_path; }

    /// Sends one command to the bench listening on Path and waits for its reply.
    static bool Send(const QString &path, const QString &command, QString &reply, int timeoutMs = 30000);

private:
    void NewClient();

    TBenchControl &m_control;
    QLocalServer m_server;
    QString m_path;
};
