#pragma once
// A bare device on a pseudo-terminal: it keeps what the host writes and
// answers whatever the test tells it to, whole, in pieces or late. The host
// opens the slave side (PortName); the peer reads the master side from the
// creating thread's event loop.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "PseudoTerminal.h"

#include <functional>

class TSerialPeer : public QObject {
public:
    TSerialPeer();
    ~TSerialPeer() override;

    bool IsOpen() const { return m_pty.IsOpen(); }
    QString PortName() const { return m_pty.PortName(); }

    /// Every byte received from the host so far.
    QByteArray Received;
    /// Called with each chunk as it arrives; may Write an answer.
    std::function<void(const QByteArray &chunk)> OnReceived;

    void Write(const QByteArray &bytes);
    /// Writes the pieces one after another, DelayMs apart, from the event loop.
    void WritePieces(const QList<QByteArray> &pieces, int delayMs);

private:
    TPseudoTerminal m_pty;
};
