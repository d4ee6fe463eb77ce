/*
 * Decodes the device's setup reply into TNV200SetupInfo. Parse works out the exact length from the
 * channel count in byte 11, fills a local channel list, and writes the members only after the last
 * check has passed, so a refused reply leaves the previous setup in place.
 */
#include "NV200Setup.h"

#include "SSP.h"

#include <limits>

namespace {

quint32 LE(const QByteArray &data, int at, int n) { return TSSPUtils::BytesToIntLE(data.mid(at, n), n); }
quint32 BE(const QByteArray &data, int at, int n) { return TSSPUtils::BytesToIntBE(data.mid(at, n), n); }
QString Text(const QByteArray &data, int at, int n) { return TSSPUtils::BytesToString(data.mid(at, n), n); }

} // namespace

bool TNV200SetupInfo::Parse(const QByteArray &data, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const int size = int(data.size());
    if (size < 12)
        return fail(QStringLiteral("%1 bytes, at least 12 needed").arg(size));
    const int n = quint8(data[11]);
    // Each channel takes 9 bytes: one at 12 + i that is not read here, one for security, three for
    // currency and four for value. With n = 2 the reply is 34 bytes long, with currencies from
    // offset 20 and values from 26.
    const int needed = 16 + 9 * n;
    if (size < needed)
        return fail(QStringLiteral("%1 bytes for %2 channels, %3 needed").arg(size).arg(n).arg(needed));
    if (size > needed)
        return fail(QStringLiteral("%1 bytes for %2 channels, %3 expected").arg(size).arg(n).arg(needed));
    std::vector<TNV200ChannelInfo> channels(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TNV200ChannelInfo &c = channels[size_t(i)];
        c.Number = quint8(i + 1);
        c.Security = quint8(data[12 + n + i]);
        c.Currency = Text(data, 16 + 2 * n + 3 * i, 3);
        const quint32 value = LE(data, 16 + 5 * n + 4 * i, 4);
        if (value > quint32(std::numeric_limits<qint32>::max()))
            return fail(QStringLiteral("channel %1 value %2 out of range").arg(i + 1).arg(value));
        c.Value = qint32(value);
    }
    UnitType = quint8(data[0]);
    Firmware = Text(data, 1, 4);
    Country = Text(data, 5, 3);
    ValueMultiplier = qint32(LE(data, 8, 3));
    ChannelCount = quint8(n);
    RealValueMultiplier = qint32(BE(data, 12 + 2 * n, 3));
    ProtocolVersion = quint8(data[15 + 2 * n]);
    Channels = std::move(channels);
    return true;
}

