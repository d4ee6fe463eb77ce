/*
 * Turns the host's bytes into the device's answers. Receive collects bytes, cuts whole frames off
 * the front of the buffer, unwraps encrypted ones and passes each to Answer, which builds the
 * reply in wire form. Both share the cipher and the running count: a key exchange in Answer sets
 * the key and restarts the count that Receive checks on the next encrypted command.
 */
#include "SSPSlave.h"

namespace {

// Lowest byte first: 01 02 and six zero bytes give 0x0201. Short data gives 0, and bytes after the
// eighth are ignored.
quint64 ReadLE64(const QByteArray &data)
{
    if (data.size() < 8)
        return 0;
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(data[i]);
    return v;
}

QByteArray LE64(quint64 v)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

} // namespace

QByteArray TSSPSlave::Receive(const QByteArray &bytes)
{
    m_buffer += bytes;
    QByteArray out;
    for (;;) {
        TSSPMessage msg;
        TSSPUnpackError error = TSSPUnpackError::None;
        const int n = ssp::Unframe(m_buffer.constData(), int(m_buffer.size()), msg, error);
        // The partial frame stays in the buffer, so the next call can complete it.
        if (n == -1)
            break;
        if (n == -2) {
            LastError = error;
            ++Refused;
            // There is no length to skip here, so everything buffered goes, later frames included.
            m_buffer.clear();
            break;
        }
        m_buffer.remove(0, n);
        bool encrypted = false;
        quint32 count = 0;
        if (msg.Command == ssp::kEncrypted) {
            ssp::TUnwrapError e = ssp::TUnwrapError::None;
            const auto packet = m_cipher.Unwrap(msg.Data, &e);
            // A refused packet gets no answer and leaves m_count as it was, so the same count is
            // still expected next.
            if (!packet || packet->Count != m_count) {
                LastError = packet ? TSSPUnpackError::BadCount : TSSPUnpackError::BadInnerCrc;
                ++Refused;
                continue;
            }
            encrypted = true;
            // The answer carries the command's own count: after a key exchange the first encrypted
            // command must have 0, is answered with 0, and 1 is expected next.
            count = m_count++;
            msg.Command = packet->Command;
            msg.Data = packet->Data;
        }
        Commands << msg;
        out += Answer(msg, encrypted, count);
    }
    return out;
}

QByteArray TSSPSlave::Answer(const TSSPMessage &command, bool encrypted, quint32 count)
{
    QByteArray data = command.Data;
    bool installKey = false;
    switch (command.Command) {
    case ssp::kSetGenerator: Cryptor.Generator = ReadLE64(command.Data); data.clear(); break;
    case ssp::kSetModulus: Cryptor.Modulus = ReadLE64(command.Data); data.clear(); break;
    case ssp::kRequestKeyExchange:
        if (Cryptor.HostRandom == 0)
            Cryptor.GenerateHostRandom();
        data = LE64(Cryptor.HostIntermediateKey());
        Cryptor.CalcKey(ReadLE64(command.Data));
        installKey = true;
        break;
    default: break;
    }
    TSSPMessage reply{0, command.SeqFlag, ssp::kStatusOk, data};
    if (encrypted)
        reply = {0, command.SeqFlag, ssp::kEncrypted, m_cipher.Wrap(count, ssp::kStatusOk, data)};
    // Built before the new key goes in, so an encrypted exchange is still answered under the old
    // key.
    const QByteArray wire = ssp::Stuff(ssp::BuildFrame(reply));
    if (installKey) {
        m_cipher.SetKey(ssp::TSSPCipher::BuildKey(m_fixedKey.Low, m_fixedKey.High, quint32(Cryptor.Key),
                                                  quint32(Cryptor.Key >> 32)));
        m_count = 0;
        KeyInstalled = true;
    }
    return wire;
}
