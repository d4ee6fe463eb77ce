#include "KeyboardLayoutFormat.h"

#include "TextCodec.h"

#include <QIODevice>
#include <QtEndian>

namespace KeyboardLayoutFormat {

namespace {

// Field offsets inside the header (after the signature) and inside a key record.
constexpr int HdrKeyCount = 0, HdrWidth = 4, HdrHeight = 8, HdrFontName = 12, HdrFontSize = 38,
              HdrSmallFontName = 42, HdrSmallFontSize = 68;
constexpr int KeyCaption = 0, KeyShiftCaption = 11, KeyAltGrCaption = 22, KeyValue = 33, KeyShiftValue = 37,
              KeyAltGrValue = 41, KeySpecial = 45, KeyColor = 46, KeyColorDown = 50, KeyTextColor = 54,
              KeyTextColorDown = 58, KeyWidth = 62, KeyHeight = 66, KeyX = 70, KeyY = 74;

QByteArray ReadExactly(QIODevice &device, qint64 size, const char *what)
{
    const QByteArray bytes = device.read(size);
    if (bytes.size() != size)
        throw EAdvKeyboardLayout(QStringLiteral("truncated layout: %1 needs %2 bytes, %3 left")
                                     .arg(QLatin1StringView(what)).arg(size).arg(bytes.size()));
    return bytes;
}

qint32 Int32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// A length byte beyond its field would have the text run into the next field.
QString ShortStringAt(const QByteArray &bytes, int offset, int field, const QString &what)
{
    const int length = quint8(bytes[offset]);
    if (length > field)
        throw EAdvKeyboardLayout(QStringLiteral("%1: length %2 exceeds its field of %3").arg(what).arg(length).arg(field));
    return TextCodec::FromAnsi(QByteArrayView(bytes).sliced(offset + 1, length));
}

qint32 Checked(qint32 value, qint32 low, qint32 high, const QString &what)
{
    if (value < low || value > high)
        throw EAdvKeyboardLayout(QStringLiteral("%1 %2 out of range %3..%4").arg(what).arg(value).arg(low).arg(high));
    return value;
}

} // namespace

bool SignatureMatches(const QByteArray &field)
{
    // Trimming drops every byte up to the blank, as the class library's Trim does.
    qsizetype begin = 0, end = field.size();
    while (begin < end && quint8(field[begin]) <= ' ')
        ++begin;
    while (end > begin && quint8(field[end - 1]) <= ' ')
        --end;
    return field.sliced(begin, end - begin).toUpper() == QByteArray(Signature).toUpper();
}

TLayoutKeyRecord ReadKey(QIODevice &device)
{
    const QByteArray bytes = ReadExactly(device, KeyRecordSize, "key record");
    TLayoutKeyRecord key;
    key.Caption = ShortStringAt(bytes, KeyCaption, CaptionField, QStringLiteral("caption"));
    key.ShiftCaption = ShortStringAt(bytes, KeyShiftCaption, CaptionField, QStringLiteral("Shift caption"));
    key.AltGrCaption = ShortStringAt(bytes, KeyAltGrCaption, CaptionField, QStringLiteral("AltGr caption"));
    key.KeyValue = Int32At(bytes, KeyValue);
    key.ShiftKeyValue = Int32At(bytes, KeyShiftValue);
    key.AltGrKeyValue = Int32At(bytes, KeyAltGrValue);
    key.SpecialKey = quint8(bytes[KeySpecial]);
    if (key.SpecialKey >= SpecialKeyCount)
        throw EAdvKeyboardLayout(QStringLiteral("special key %1 unknown").arg(key.SpecialKey));
    key.Color = quint32(Int32At(bytes, KeyColor));
    key.ColorDown = quint32(Int32At(bytes, KeyColorDown));
    key.TextColor = quint32(Int32At(bytes, KeyTextColor));
    key.TextColorDown = quint32(Int32At(bytes, KeyTextColorDown));
    key.Width = Checked(Int32At(bytes, KeyWidth), 0, MaxExtent, QStringLiteral("key width"));
    key.Height = Checked(Int32At(bytes, KeyHeight), 0, MaxExtent, QStringLiteral("key height"));
    key.X = Checked(Int32At(bytes, KeyX), -MaxExtent, MaxExtent, QStringLiteral("key X"));
    key.Y = Checked(Int32At(bytes, KeyY), -MaxExtent, MaxExtent, QStringLiteral("key Y"));
    return key;
}

TKeyboardLayoutData Read(QIODevice &device)
{
    if (!SignatureMatches(ReadExactly(device, SignatureSize, "signature")))
        throw EAdvKeyboardLayout(QStringLiteral("invalid key data"));
    const QByteArray header = ReadExactly(device, HeaderSize, "header");
    TKeyboardLayoutData layout;
    const qint32 count = Int32At(header, HdrKeyCount);
    if (count < 0)
        throw EAdvKeyboardLayout(QStringLiteral("key count %1 is negative").arg(count));
    // A device of known size tells at once whether the keys are there; a
    // stream finds out record by record.
    if (!device.isSequential()) {
        const qint64 left = device.size() - device.pos();
        if (qint64(count) * KeyRecordSize > left)
            throw EAdvKeyboardLayout(
                QStringLiteral("key count %1 does not fit the %2 bytes that follow").arg(count).arg(left));
    }
    layout.Width = Checked(Int32At(header, HdrWidth), 0, MaxExtent, QStringLiteral("keyboard width"));
    layout.Height = Checked(Int32At(header, HdrHeight), 0, MaxExtent, QStringLiteral("keyboard height"));
    layout.FontName = ShortStringAt(header, HdrFontName, FontNameField, QStringLiteral("font name"));
    layout.FontSize = Checked(Int32At(header, HdrFontSize), 1, MaxFontSize, QStringLiteral("font size"));
    layout.SmallFontName = ShortStringAt(header, HdrSmallFontName, FontNameField, QStringLiteral("small font name"));
    layout.SmallFontSize =
        Checked(Int32At(header, HdrSmallFontSize), 1, MaxFontSize, QStringLiteral("small font size"));
    for (qint32 i = 0; i < count; ++i) {
        try {
            layout.Keys.append(ReadKey(device));
        } catch (const EAdvKeyboardLayout &e) {
            throw EAdvKeyboardLayout(QStringLiteral("key %1: %2").arg(i).arg(e.Message()));
        }
    }
    return layout;
}

} // namespace KeyboardLayoutFormat
