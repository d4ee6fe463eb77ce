/*
 * Scripts the test server's side of the exchange by registering canned replies, sending requests
 * or pushes, and filtering what arrived by reply flag.
 */
#include "OfficeAnswers.h"

namespace OfficeAnswers {

void Answer(TTestOfficeServer &server, quint16 type, const QByteArray &body)
{
    // The handler holds its own copy of body. Checking for flag 0 keeps it from answering packets
    // that are themselves replies.
    server.Handlers[type] = [type, body](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        if (r.Flag == 0)
            s.Send(type, body, r.Correlation, 1);
    };
}

qint32 Request(TTestOfficeServer &server, quint16 type, const QByteArray &body) { return server.Send(type, body, 0, 0); }

void Push(TTestOfficeServer &server, quint16 type, const QByteArray &body) { server.Send(type, body, 0, 1); }

QList<TTestOfficeServer::Received> Sent(const TTestOfficeServer &server, quint16 type, quint8 flag)
{
    QList<TTestOfficeServer::Received> out;
    for (const auto &r : server.OfType(type))
        if (r.Flag == flag)
            out.append(r);
    return out;
}

} // namespace OfficeAnswers
