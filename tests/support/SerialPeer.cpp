#include "SerialPeer.h"

#include <QTimer>

TSerialPeer::TSerialPeer()
{
    m_pty.OnReceived = [this](const QByteArray &chunk) {
        Received += chunk;
        if (OnReceived)
            OnReceived(chunk);
    };
}

TSerialPeer::~TSerialPeer() = default;

void TSerialPeer::Write(const QByteArray &bytes)
{
    m_pty.Write(bytes);
}

void TSerialPeer::WritePieces(const QList<QByteArray> &pieces, int delayMs)
{
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i];
        // Piece i leaves after i * delayMs: with 20 ms, three pieces go at 0, 20 and 40 ms.
        QTimer::singleShot(i * delayMs, this, [this, piece] { Write(piece); });
    }
}
