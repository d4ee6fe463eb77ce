#pragma once
// The eSSP link: the threaded serial link with the eSSP packer plugged in,
// the installed key of the encrypted packets, and a gate that lets only the
// answer to the command in flight count as an answer.
#include "SSP.h"
#include "ThreadedRS232Connection.h"

#include <functional>

class TSSPConnection : public TRS232ThreadedConnection {
public:
    /// On the owner thread, which must run an event loop. FixedKey is the
    /// device's half of the AES key (a setting of the secrets file).
    explicit TSSPConnection(const TSSPFixedKey &fixedKey = {});

    /// Makes a heap copy and hands it to the serial thread; 0.
    int SendMessage(const TSSPMessage &message);
    /// The packer's key operations. A key of 0 installs the key given last,
    /// or 0 when there was none.
    void SetKey(quint32 keyLow, quint32 keyHigh);
    void ClearKey();
    bool IsEncrypted() const;
    TSSPPacker &SSPPacker() const;

    /// Owner thread, before a packet counts as the answer: false leaves the
    /// request waiting (the answer time-out still runs). Unset: every packet answers.
    std::function<bool(const TSSPMessage &reply)> AcceptPacket;
    /// Owner thread, for every accepted packet; the message is valid only during the call.
    std::function<void(TSSPConnection *sender, const TSSPMessage &reply)> OnPacket;

protected:
    void DoPacket(const TProtocolMessage &message) override;

private:
    quint32 m_keyLow = 0;
    quint32 m_keyHigh = 0;
};
