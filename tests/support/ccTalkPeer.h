#pragma once
// A ccTalk device on a pseudo-terminal, at one address on a shared data line:
// every byte the host writes comes back to the host, as the line's echo, and
// each whole request for this device's address is answered from a table of
// replies by header. Frames are built here from the wire layout, not with the
// host's packer. Runs on the creating thread's event loop.
#include "SerialPeer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QtGlobal>

class TccTalkPeer {
public:
    explicit TccTalkPeer(quint8 address = 40) : Address(address)
    {
        Line.OnReceived = [this](const QByteArray &chunk) { Receive(chunk); };
    }

    /// Destination, length, source, header, data, the byte that makes the sum 0.
    static QByteArray Frame(quint8 destination, quint8 source, quint8 header, const QByteArray &data = {})
    {
        QByteArray f;
        f += char(destination);
        f += char(data.size());
        f += char(source);
        f += char(header);
        f += data;
        quint8 sum = 0;
        for (char c : f)
            sum = quint8(sum + quint8(c));
        f += char(quint8(0 - sum));
        return f;
    }

    TSerialPeer Line;
    quint8 Address;
    /// Data of the plain reply (header 0) to each request header; a header not here is left unanswered.
    QMap<quint8, QByteArray> Replies;
    /// Whole frames written by the host, in order.
    QList<QByteArray> Requests;
    bool Echo = true;

private:
    void Receive(const QByteArray &chunk)
    {
        if (Echo)
            Line.Write(chunk);
        m_held += chunk;
        while (m_held.size() >= 2 && m_held.size() >= quint8(m_held[1]) + 5) {
            const QByteArray frame = m_held.left(quint8(m_held[1]) + 5);
            m_held.remove(0, frame.size());
            Requests << frame;
            const quint8 destination = quint8(frame[0]);
            const quint8 header = quint8(frame[3]);
            if ((destination == Address || destination == 0) && Replies.contains(header))
                Line.Write(Frame(quint8(frame[2]), Address, 0, Replies.value(header)));
        }
    }

    QByteArray m_held;
};
