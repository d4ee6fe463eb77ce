/*
 * Plays a serial device on a pseudo-terminal whose two ends this object opens and closes itself.
 * Bytes from the host wake the notifier on the master side, and ReadMaster stores them and passes
 * them to the test's callback; answers go back through Write, at once or by timer.
 */
#include "SerialPeer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TSerialPeer::TSerialPeer()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slaveName = QString::fromLocal8Bit(name);
    // Raw mode stops the terminal from echoing, translating line ends or waiting for whole lines,
    // any of which would spoil binary frames.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadMaster(); });
}

TSerialPeer::~TSerialPeer()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void TSerialPeer::Write(const QByteArray &bytes)
{
    if (m_master >= 0 && !bytes.isEmpty())
        [[maybe_unused]] auto n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
}

void TSerialPeer::WritePieces(const QList<QByteArray> &pieces, int delayMs)
{
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i];
        // Piece i leaves after i * delayMs: with 20 ms, three pieces go at 0, 20 and 40 ms.
        QTimer::singleShot(i * delayMs, this, [this, piece] { Write(piece); });
    }
}

void TSerialPeer::ReadMaster()
{
    char buffer[512];
    // At most 64 * 512 = 32768 bytes per wake-up, so a steady writer cannot hold the event loop;
    // what is left wakes the notifier again.
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        const QByteArray chunk(buffer, int(n));
        Received += chunk;
        if (OnReceived)
            OnReceived(chunk);
    }
}
