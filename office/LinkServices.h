#pragma once
// What the server link takes from the rest of the kiosk: message-table texts,
// the language and currency, the hardware identity and the log. The office
// wires these once; the defaults stand on their own so the link can be built
// and tested without the rest of the program.
#include <QByteArray>
#include <QString>

#include <functional>

struct TLinkServices {
    /// Windows primary language id: 0x19 Russian, 0x09 English.
    std::function<int()> LanguageId;
    /// The currency text of the message table.
    std::function<QString()> CurrencyText;
    std::function<QString()> LostConnectionText;
    std::function<QString()> IntermediateServerErrorText;
    /// The text for a server result code, or Text unchanged when the table has none.
    std::function<QString(quint16 code, quint8 clientKind, const QString &text)> ResultText;
    /// The bias the server reported in its hello reply; stored, never used.
    std::function<void(qint32 bias)> SetServerBias;
    /// The resource URL of the relay answer.
    std::function<void(const QString &url)> SetResourcePath;
    /// Minutes, UTC = local time + bias.
    std::function<int()> TimeZoneBias;
    std::function<QString()> ComputerName;
    /// MAC text of the first adapter, "mac not found" when there is none.
    std::function<QString()> FirstMac;
    /// Serial of the system volume, 0 when unknown.
    std::function<quint32()> VolumeSerial;
    /// Serial number of the first physical drive that answered.
    std::function<QByteArray()> DiskSerial;
    /// Serial number of the first physical medium as the system stores it.
    std::function<QByteArray()> MediaSerial;
    /// One line of the day log.
    std::function<void(const QString &line)> Log;

    static TLinkServices Defaults();
};
