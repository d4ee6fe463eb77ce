#pragma once
// The test back-office server's side of the player, money and report
// packets: canned replies to the kiosk's requests, the server's own requests
// and pushes, and what the kiosk reported.
#include "TestOfficeServer.h"

#include <QByteArray>
#include <QList>

namespace OfficeAnswers {

/// From now on the server answers every request of Type with Body (reply flag 1, the request's correlation).
void Answer(TTestOfficeServer &server, quint16 type, const QByteArray &body);
/// A request of the server (reply flag 0); returns its packet number, which the answer must carry.
qint32 Request(TTestOfficeServer &server, quint16 type, const QByteArray &body);
/// A push of the server (reply flag 1, correlation 0).
void Push(TTestOfficeServer &server, quint16 type, const QByteArray &body);
/// What the kiosk sent of Type with reply flag Flag, in arrival order.
QList<TTestOfficeServer::Received> Sent(const TTestOfficeServer &server, quint16 type, quint8 flag);

} // namespace OfficeAnswers
