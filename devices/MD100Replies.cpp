#include "MD100Replies.h"

#include "ccTalk.h"

namespace md100 {

namespace {

/// A count field of a reply: decimal digits only, no sign.
int CountField(const QByteArray &data, int offset, int count)
{
    const int value = DigitsToInt(data, offset, count);
    if (value < 0 || data.mid(offset, count).contains('+'))
        throw EConvertError(QStringLiteral("'") + QString::fromLatin1(data.mid(offset, count))
                            + QStringLiteral("' is not a valid count"));
    return value;
}

} // namespace

QByteArray Digits(int value, int count)
{
    QByteArray text = QByteArray::number(value);
    if (text.size() < count)
        text.prepend(QByteArray(count - text.size(), '0'));
    return text.left(count);
}

QByteArray MoveNotesData(quint8 storage, quint8 count)
{
    QByteArray d;
    d += char(count);
    d += char(storage);
    d += char(2);
    d += QByteArray(3, '\0');
    return d;
}

quint8 OperatingMode(bool useStacker, bool useEscrow, int mode)
{
    quint8 b = 4;
    if (useStacker)
        b += 1;
    if (useEscrow)
        b += 2;
    if (mode == 1)
        b += 16;
    else if (mode == 2)
        b += 32;
    return b;
}

QByteArray InhibitMaskData(quint32 mask)
{
    QByteArray d;
    d += char(mask & 0xFF);
    d += char((mask >> 8) & 0xFF);
    d += char((mask >> 16) & 0xFF);
    return d;
}

QByteArray CountryData(const QString &country)
{
    return country.left(2).toLatin1();
}

QByteArray ModifyBillIdData(quint8 storage, const QString &country, quint16 nominal, char issue, int maximum)
{
    if (nominal > 9999)
        throw EccTalkBillValidator(QStringLiteral("Nominal %1 does not fit the four digits of a bill id").arg(nominal));
    if (maximum < 0 || maximum > 9999)
        throw EccTalkBillValidator(QStringLiteral("Maximum %1 does not fit the four digits of a bill id").arg(maximum));
    QByteArray c = country.left(2).toLatin1();
    c = c.leftJustified(2, ' ');
    QByteArray d;
    d += char(storage);
    d += c;
    d += Digits(nominal, 4);
    d += issue;
    d += "0000";
    d += Digits(maximum, 4);
    d += '2';
    return d;
}

std::optional<std::array<quint16, kEntries>> ParseStorageCounts(const QByteArray &data)
{
    if (data.size() != 2 * kEntries)
        return std::nullopt;
    std::array<quint16, kEntries> counts{};
    for (int i = 0; i < kEntries; ++i)
        counts[size_t(i)] = quint16(quint8(data[2 * i]) * 256 + quint8(data[2 * i + 1]));
    return counts;
}

std::optional<TScalingFactor> ParseScalingFactor(const QByteArray &data)
{
    if (data.size() != 3)
        return std::nullopt;
    return TScalingFactor{quint8(data[0]), quint8(data[2])};
}

std::optional<TBillInfo> ParseBillId(const QByteArray &data)
{
    if (data.size() != 16)
        return std::nullopt;
    TBillInfo info;
    info.Country = Printable(data.left(2));
    info.Nominal = quint16(CountField(data, 2, 4));
    info.Issue = data[6];
    info.Count = quint16(CountField(data, 7, 4));
    info.Capacity = quint16(CountField(data, 11, 4));
    info.TypeDigit = quint8(CountField(data, 15, 1));
    return info;
}

QString SerialNumberText(const QByteArray &data)
{
    QString text;
    for (qsizetype i = data.size() - 1; i >= 0; --i) {
        const quint8 b = quint8(data[i]);
        text += QChar(u'0' + (b >> 4));
        text += QChar(u'0' + (b & 0x0F));
    }
    return text;
}

QString Printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if (b >= 0x20 && b != 0x7F)
            text += QChar(b);
    }
    return text;
}

QString ProductCodeText(const QByteArray &data) { return Printable(data); }

std::optional<TEventRead> ParseBufferedEvents(const QByteArray &data, quint8 lastCounter)
{
    if (data.size() != 1 + 2 * kBufferedEvents)
        return std::nullopt;
    TEventRead read;
    const int c = quint8(data[0]);
    const int l = lastCounter;
    read.Counter = quint8(c);
    if (c == l)
        return read;
    const auto slot = [&](int i) { return std::pair<quint8, quint8>{quint8(data[1 + 2 * i]), quint8(data[2 + 2 * i])}; };
    if (c == 0) {
        // Nothing has happened since the device started again.
        read.Restarted = l != 0;
        return read;
    }
    int n = 0;
    if (c > l) {
        n = c - l;
    } else {
        // Either the counter went past 255 to 1, or the device restarted and
        // counted c events since: after a restart the slots behind them are empty.
        n = 255 - l + c;
        if (c < kBufferedEvents && slot(c) == std::pair<quint8, quint8>{0, 0}) {
            n = c;
            read.Restarted = true;
        }
    }
    if (n > kBufferedEvents) {
        read.Lost = n - kBufferedEvents;
        n = kBufferedEvents;
    }
    for (int i = n - 1; i >= 0; --i) {
        const auto [a, b] = slot(i);
        // A slot behind the counter's own count is from before a wrap, or was
        // never filled since a restart (all zero): only the first is an event.
        if (i >= c && a == 0 && b == 0)
            continue;
        int number = c - i;
        if (number <= 0)
            number += 255;
        read.Events << TBillEvent{quint8(number), a, b};
    }
    return read;
}

} // namespace md100
