#pragma once
// The note channels of an NV200 as its setup reply describes them: values,
// currencies and the multiplier of the level and route commands. The reply
// is outside input: it is read only when its length is exactly what its
// channel count calls for.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

/// One note channel of the setup.
struct TNV200ChannelInfo {
    quint8 Number = 0;       ///< 1 for the first channel
    quint8 Security = 0;
    QString Currency;        ///< at most 3 characters
    qint32 Value = 0;        ///< whole units, never negative
    quint16 Level = 0;       ///< notes of this value held in the recycler
    quint8 Route = 0;        ///< as the device reports it: 0 recycler, 1 cashbox
    bool Recycle = false;    ///< the dispenser adapter wants this value kept in the recycler
};

/// The parsed reply to the setup request.
class TNV200SetupInfo {
public:
    quint8 UnitType = 0;
    QString Firmware;
    QString Country;
    qint32 ValueMultiplier = 0;
    quint8 ChannelCount = 0;
    /// Whole units to the device's units of the level and route commands.
    qint32 RealValueMultiplier = 0;
    quint8 ProtocolVersion = 0;
    std::vector<TNV200ChannelInfo> Channels;

    /// Reads the reply data; false and nothing changed when it is too short, too
    /// long or inconsistent (Why then says how).
    bool Parse(const QByteArray &data, QString *why = nullptr);
};
