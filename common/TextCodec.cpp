/*
 * Converts between QString and Windows-1251 bytes with Qt's encoder and decoder, and builds the
 * length-prefixed string fields on those two conversions.
 */
#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextCodec {

QByteArray ToAnsi(const QString &text)
{
    QStringEncoder encoder("windows-1251", QStringEncoder::Flag::Default);
    QByteArray out = encoder.encode(text);
    return out;
}

QString FromAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

// The cut counts encoded bytes, and MaxLen must not exceed 255 because the length has one byte:
// "ab" with MaxLen 4 gives 02 61 62 00 00.
QByteArray ToShortString(const QString &text, int maxLen)
{
    QByteArray bytes = ToAnsi(text).left(maxLen);
    QByteArray field(maxLen + 1, '\0');
    field[0] = char(quint8(bytes.size()));
    std::copy(bytes.cbegin(), bytes.cend(), field.begin() + 1);
    return field;
}

QString FromShortString(QByteArrayView field, int maxLen)
{
    if (field.isEmpty())
        return {};
    qsizetype len = quint8(field[0]);
    len = std::min<qsizetype>({len, qsizetype(maxLen), field.size() - 1});
    return FromAnsi(field.sliced(1, len));
}

} // namespace TextCodec
