/*
 * Opens a pseudo-terminal pair and serves its master side from the Qt event loop: a read notifier
 * drains input into OnReceived, and Write pushes bytes out, waiting when the buffer is full. If
 * openpty fails, both descriptors stay at -1, no notifier exists and Write does nothing.
 */
#include "PseudoTerminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TPseudoTerminal::TPseudoTerminal(QObject *parent) : QObject(parent)
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slaveName = QString::fromLocal8Bit(name);
    // Without raw mode the terminal would act on control bytes, for example taking 0x03 as an
    // interrupt character instead of passing it on.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadMaster(); });
}

TPseudoTerminal::~TPseudoTerminal()
{
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    // The slave stays open for our lifetime so that the master never reads
    // EIO while the driver has the port closed between its own opens.
    if (m_slave >= 0)
        ::close(m_slave);
}

void TPseudoTerminal::Write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Each wait for room lasts at most 1000 ms; after that the call returns with the
            // remainder unwritten.
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return;
        } else {
            return;
        }
    }
}

void TPseudoTerminal::ReadMaster()
{
    char buffer[512];
    // Reads until the non-blocking master has nothing left. A chunk holds at most 512 bytes and
    // may end in the middle of a frame, so the receiver has to assemble frames itself.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (OnReceived)
            OnReceived(QByteArray(buffer, int(n)));
    }
}
