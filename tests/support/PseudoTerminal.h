#pragma once
// The one pseudo-terminal every device peer sits on. The driver under test
// opens the slave side (PortName) as its serial port, through the real
// QSerialPort or the threaded link; the peer reads and writes the master side
// from the event loop of the thread that creates it. The slave is raw, so
// every byte passes as it was written.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

class TPseudoTerminal : public QObject {
public:
    /// Opens the pair. IsOpen() is false when the system has no terminals left.
    explicit TPseudoTerminal(QObject *parent = nullptr);
    ~TPseudoTerminal() override;

    bool IsOpen() const { return m_master >= 0; }
    /// The device file the driver opens.
    QString PortName() const { return m_slaveName; }

    /// Called with every chunk the host wrote, as it arrives.
    std::function<void(const QByteArray &chunk)> OnReceived;

    /// Writes every byte (a full pty buffer is waited out, not dropped).
    void Write(const QByteArray &bytes);

private:
    void ReadMaster();
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
