#pragma once
// The device's side of eSSP, built from the host's own framing, cipher and
// key-exchange code: it cuts commands out of the bytes the host wrote, takes
// part in the key exchange, and answers every other command with OK and the
// command's data, encrypted whenever the command was.
#include "SSP.h"
#include "SSPCryptor.h"

#include <QByteArray>
#include <QList>

#include <optional>

class TSSPSlave {
public:
    explicit TSSPSlave(const TSSPFixedKey &fixedKey = {}) : m_fixedKey(fixedKey) {}

    /// Takes the host's bytes and gives the device's answer to every complete command.
    QByteArray Receive(const QByteArray &bytes);

    /// The commands taken, unwrapped.
    QList<TSSPMessage> Commands;
    /// Why the last refused command was refused.
    TSSPUnpackError LastError = TSSPUnpackError::None;
    int Refused = 0;
    TSSPCryptor Cryptor;
    bool KeyInstalled = false;

private:
    QByteArray Answer(const TSSPMessage &command, bool encrypted, quint32 count);
    TSSPFixedKey m_fixedKey;
    ssp::TSSPCipher m_cipher;
    quint32 m_count = 0;
    QByteArray m_buffer;
};
