/*
 * Sends one ICMP echo per TTL and turns the answer, whether it comes from a router on the way or
 * from the target, into a line of text. Run resolves the host to an IPv4 address, tests once
 * whether ICMP datagram sockets can be opened, and then asks Probe or RawProbe about one TTL after
 * another. Both open a fresh socket per echo, wait at most about waitMs, and fill line only when
 * they return true. The hops run in sequence, so a silent route blocks the caller for roughly hops
 * times waitMs, plus the name lookup.
 */
#include "Traceroute.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Closes its descriptor at the end of the scope, which lets the probes return from any point
// without leaking a socket. A negative value, the result of a failed socket call, is left alone.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One echo with the given TTL; the answering address and time, or false.
bool Probe(const sockaddr_in &target, int ttl, int seq, int waitMs, QString &line)
{
    Fd s{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (s.fd < 0)
        return false;
    const int on = 1;
    // IP_RECVERR makes the kernel queue ICMP errors together with the address of their sender.
    // Without it the router that dropped the echo could not be named. It is set before sending, so
    // that even a quick answer is queued.
    if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
        return false;
    // Id and checksum stay zero because the kernel fills in both on an ICMP datagram socket.
    icmphdr echo{};
    echo.type = ICMP_ECHO;
    echo.un.echo.sequence = htons(quint16(seq));
    QElapsedTimer clock;
    clock.start();
    if (::sendto(s.fd, &echo, sizeof echo, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return false;
    for (;;) {
        const int left = waitMs - int(clock.elapsed());
        if (left <= 0)
            return false;
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        sockaddr_in from{};
        // Poll reports POLLERR even though only POLLIN was requested. Both branches fill the same
        // from address, which the line is built from.
        if (p.revents & POLLERR) {
            // Time exceeded on the way: the router that said so is in the error queue.
            char control[512];
            char data[64];
            iovec iov{data, sizeof data};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(s.fd, &msg, MSG_ERRQUEUE) < 0)
                return false;
            bool found = false;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                const auto *ee = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
                // Errors raised by the local host also arrive in this queue; they name no router
                // and leave found false.
                if (ee->ee_origin != SO_EE_ORIGIN_ICMP)
                    continue;
                std::memcpy(&from, SO_EE_OFFENDER(ee), sizeof from);
                found = true;
            }
            if (!found)
                return false;
        } else {
            // Plain data means an echo reply. Its content needs no check, since the kernel hands
            // this socket only replies carrying the socket's own id.
            char data[256];
            socklen_t len = sizeof from;
            if (::recvfrom(s.fd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &len) < 0)
                return false;
        }
        line = QHostAddress(ntohl(from.sin_addr.s_addr)).toString() + QStringLiteral(", ") +
               QString::number(clock.elapsed()) + QStringLiteral(" msec");
        return true;
    }
}

// Ones' complement sum over big-endian 16-bit words; an odd last byte counts as a high half. The
// checksum field must be zero while summing. For type 8, id 0x1234 and sequence 1 the words add up
// to 0x1A35, so the result is 0xE5CA.
quint16 IcmpChecksum(const unsigned char *p, size_t n)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += quint32(p[i]) << 8 | p[i + 1];
    if (n % 2)
        sum += quint32(p[n - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// The same echo over a raw socket (CAP_NET_RAW), matching answers by id and sequence.
bool RawProbe(const sockaddr_in &target, int ttl, int seq, int waitMs, QString &line)
{
    Fd s{::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (s.fd < 0)
        return false;
    if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return false;
    // The id is the same for every hop of this process; the sequence tells the hops apart.
    const quint16 id = quint16(::getpid() ^ 0x5A5A);
    unsigned char echo[8] = {ICMP_ECHO, 0, 0, 0, quint8(id >> 8), quint8(id), quint8(seq >> 8), quint8(seq)};
    const quint16 sum = IcmpChecksum(echo, sizeof echo);
    echo[2] = quint8(sum >> 8);
    echo[3] = quint8(sum);
    QElapsedTimer clock;
    clock.start();
    if (::sendto(s.fd, echo, sizeof echo, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return false;
    for (;;) {
        // A raw socket also sees ICMP traffic meant for others, and each packet that does not
        // match leads back here. Counting down from the first send keeps such traffic from
        // extending the wait.
        const int left = waitMs - int(clock.elapsed());
        if (left <= 0)
            return false;
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        unsigned char data[1500];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(s.fd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (got < 20)
            continue;
        const size_t n = size_t(got);
        // The low half of the first byte is the header length in 32-bit words: 0x45 gives 5 * 4 =
        // 20 bytes.
        const size_t ihl = size_t(data[0] & 0x0F) * 4;
        if (ihl < 20 || n < ihl + 8)
            continue;
        const unsigned char *icmp = data + ihl;
        const unsigned char *echoed = nullptr;
        if (icmp[0] == ICMP_ECHOREPLY) {
            echoed = icmp;
        } else if (icmp[0] == ICMP_TIME_EXCEEDED) {
            // The router quotes our IP header and the first 8 bytes of our echo.
            if (n < ihl + 8 + 20)
                continue;
            const unsigned char *inner = icmp + 8;
            const size_t innerIhl = size_t(inner[0] & 0x0F) * 4;
            if (innerIhl < 20 || n < ihl + 8 + innerIhl + 8)
                continue;
            echoed = inner + innerIhl;
            if (echoed[0] != ICMP_ECHO)
                continue;
        } else {
            // Drops other types, among them our own request when the target is this machine.
            continue;
        }
        // A late answer to an earlier TTL carries that TTL as its sequence and is refused here.
        if ((quint16(echoed[4]) << 8 | echoed[5]) != id || (quint16(echoed[6]) << 8 | echoed[7]) != quint16(seq))
            continue;
        line = QHostAddress(ntohl(from.sin_addr.s_addr)).toString() + QStringLiteral(", ") +
               QString::number(clock.elapsed()) + QStringLiteral(" msec");
        return true;
    }
}

} // namespace

namespace Traceroute {

QString Run(const QString &host, int hops, int waitMs)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    bool resolved = false;
    QHostAddress address(host);
    // A literal address skips the blocking lookup. An IPv6 literal is not null either, so it stays
    // unresolved and yields only error lines.
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        target.sin_addr.s_addr = htonl(address.toIPv4Address());
        resolved = true;
    }
    // Unprivileged ping sockets when the system allows them, else a raw socket.
    const bool datagram = Fd{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)}.fd >= 0;
    QString text;
    // The loop does not end when the target answers: the remaining TTLs reach it again, and the
    // text has one line for each of the hops. An unresolved host sends nothing and gets its error
    // lines without waiting.
    for (int ttl = 1; ttl <= hops; ++ttl) {
        QString line;
        const bool answered = resolved && (datagram ? Probe(target, ttl, ttl, waitMs, line)
                                                    : RawProbe(target, ttl, ttl, waitMs, line));
        if (!answered)
            line = QStringLiteral("error");
        text += line + QStringLiteral("\n\r");
    }
    return text;
}

} // namespace Traceroute
