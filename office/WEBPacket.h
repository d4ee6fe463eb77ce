#pragma once
// The packet layer of the back-office protocol: numbers, frames, compresses and
// encrypts outgoing packets; reassembles, checks and decrypts incoming frames
// per receive channel; keeps the requests that wait for a reply. It knows
// nothing of sockets: frames leave through OnSend, text arrives through Receive.
// Not thread-safe: every call and every callback happens on the owner's thread.
#include "Exceptions.h"
#include "LinkSecrets.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

TERVANE_EXCEPTION(EWEBPacket, Exception)

/// Reply time-out of the protocol in whole seconds; the link sets 20 at every connect.
extern int ReplyTimeout;

/// A request that still waits for its reply. SentAt is on the monotonic clock (ms).
struct TPendingReply {
    qint32 PacketNumber = 0;
    qint64 SentAt = 0;
};

namespace WEBFrame {
constexpr char StartByte = 0x05;
constexpr char EndByte = 0x06;
/// Start byte, 8 number digits, 4 checksum digits, end byte.
constexpr int Overhead = 14;
constexpr int MinFrame = 30;
constexpr qint64 MaxFrame = 15000000;
constexpr int HeaderSize = 16;
/// Bodies of this many bytes and more are stored zlib-compressed.
constexpr int CompressFrom = 256;
/// Salt, plain length and CRC after the cipher text.
constexpr int TrailerSize = 24;
/// No body grows larger than this when inflated: a frame carries at most
/// about 11 MB, and nothing the protocol sends expands beyond a few MB more.
constexpr qint64 MaxBody = 16 * 1024 * 1024;
/// The fixed initialisation vector both ends use.
constexpr char CipherIV[] = "8302716459027381";

/// Writes byte b as two characters: '0' + b mod 10, then '0' + b div 10.
void PutDigits(QByteArray &out, quint8 b);
quint8 GetDigits(char low, char high);
quint16 Checksum(QByteArrayView text);
quint32 Crc32(QByteArrayView data, quint32 running = 0);
} // namespace WEBFrame

class TWEBPacket {
public:
    using PacketHandler = std::function<void(TWEBPacket *sender, quint16 packetType, qint32 packetNumber,
                                             qint32 correlationId, quint8 replyFlag, const QByteArray &body)>;
    using SendHandler = std::function<void(TWEBPacket *sender, const QByteArray &frame, qint32 packetNumber,
                                           qint32 correlationId, quint8 replyFlag, const QByteArray &body,
                                           quint16 packetType, int frameLength)>;
    using TimeoutHandler = std::function<void(TWEBPacket *sender, qint32 packetNumber)>;

    /// Side 0 encrypts with ClientKey and decrypts with ServerKey; side 1 the reverse.
    TWEBPacket(int channelCount, quint8 side, const TLinkSecrets &secrets);
    ~TWEBPacket();
    TWEBPacket(const TWEBPacket &) = delete;
    TWEBPacket &operator=(const TWEBPacket &) = delete;

    /// Drops every pending reply, clears the time-out state, restarts both
    /// sequences and installs the first default key as both keys.
    void Reset();
    /// The server side's frames are encrypted with the second default key from now on.
    void SwitchServerKey();
    /// Draws and keeps 16 random bytes for the hello.
    QByteArray MakeOwnRandom();
    /// The server side keeps the peer's hello bytes here to derive the same session key.
    void AdoptOwnRandom(QByteArrayView bytes);
    /// Derives the server key from up to 16 given bytes and the own random bytes.
    void SetSessionKey(QByteArrayView bytes);

    /// Builds one frame and hands it to OnSend; returns its packet number.
    qint32 Send(quint16 packetType, const QByteArray &body, qint32 correlationId, quint8 replyFlag);
    /// Takes the text just read from one channel.
    void Receive(QByteArrayView text, int channel);
    /// Forgets an unfinished frame of the channel (its socket has just (re)connected).
    void ResetChannel(int channel);
    /// Once a second: reports the first overdue request once until the next Reset.
    void CheckTimeouts();

    /// Base64 text of the encrypted data; and back, empty on any fault.
    QByteArray Encrypt(QByteArrayView data, QByteArrayView keyText) const;
    QByteArray Decrypt(QByteArrayView text, QByteArrayView keyText) const;

    PacketHandler OnPacket;
    SendHandler OnSend;
    TimeoutHandler OnTimeout;
    /// One line per rejected frame; never carries key material.
    std::function<void(const QString &)> OnLog;
    /// Milliseconds on a monotonic clock; tests replace it to move time.
    std::function<qint64()> Clock;

    int ChannelCount() const { return m_channelCount; }
    quint8 Side() const { return m_side; }
    qint32 LastReceived() const { return m_lastReceived; }
    qint32 Counter() const { return m_counter; }
    bool TimedOut() const { return m_timedOut; }
    const QList<TPendingReply> &Pending() const { return m_pending; }
    const QByteArray &ServerKey() const { return m_serverKey; }
    const QByteArray &ClientKey() const { return m_clientKey; }
    const QByteArray &OwnRandom() const { return m_ownRandom; }
    bool InFrame(int channel) const { return m_channels.at(channel).inFrame; }

    /// Plaintext of one packet (16-byte header and stored body).
    static QByteArray BuildPlaintext(quint16 packetType, qint32 correlationId, quint8 replyFlag,
                                     const QByteArray &body);

private:
    struct Crypto;
    struct Channel {
        bool inFrame = false;
        QByteArray partial;
    };
    void ParseFrame(QByteArrayView frame);
    void Reject(const QString &reason) const;
    const QByteArray &SendKey() const { return m_side == 0 ? m_clientKey : m_serverKey; }
    const QByteArray &ReceiveKey() const { return m_side == 0 ? m_serverKey : m_clientKey; }

    int m_channelCount;
    quint8 m_side;
    TLinkSecrets m_secrets;
    std::vector<Channel> m_channels;
    QList<TPendingReply> m_pending;
    QByteArray m_serverKey;
    QByteArray m_clientKey;
    QByteArray m_ownRandom;
    qint32 m_lastReceived = 0;
    qint32 m_counter = 0;
    bool m_timedOut = false;
    std::unique_ptr<Crypto> m_crypto; // contexts reused from frame to frame
};
