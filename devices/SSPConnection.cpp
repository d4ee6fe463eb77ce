/*
 * Ties the eSSP packer to the threaded serial link: commands go out as heap copies, key operations
 * are forwarded to the packer, and incoming replies pass the AcceptPacket gate before they count
 * as answers.
 */
#include "SSPConnection.h"

TSSPConnection::TSSPConnection(const TSSPFixedKey &fixedKey)
    : TRS232ThreadedConnection(std::make_unique<TSSPPacker>(fixedKey), QStringLiteral("TSSPConnection"))
{
}

int TSSPConnection::SendMessage(const TSSPMessage &message)
{
    Send(std::make_unique<TSSPMessage>(message));
    return 0;
}

TSSPPacker &TSSPConnection::SSPPacker() const
{
    // The cast holds because the constructor installs a TSSPPacker.
    return static_cast<TSSPPacker &>(Packer());
}

void TSSPConnection::SetKey(quint32 keyLow, quint32 keyHigh)
{
    // One zero half still makes a new key; only two zeros reuse the stored one.
    if (keyLow != 0 || keyHigh != 0) {
        m_keyLow = keyLow;
        m_keyHigh = keyHigh;
    }
    SSPPacker().SetKey(m_keyLow, m_keyHigh);
}

void TSSPConnection::ClearKey()
{
    SSPPacker().ClearKey();
}

bool TSSPConnection::IsEncrypted() const
{
    return SSPPacker().IsEncrypted();
}

void TSSPConnection::DoPacket(const TProtocolMessage &message)
{
    const auto &reply = static_cast<const TSSPMessage &>(message);
    if (AcceptPacket && !AcceptPacket(reply))
        return;
    // Answered before the handler runs: it may send the next command, whose
    // time-out must not be taken for this one's.
    TRS232ThreadedConnection::DoPacket(message);
    if (OnPacket)
        OnPacket(this, reply);
}
