#pragma once
// The binary keyboard layout "kbdlayout_v1.1": a signature, a 72-byte header
// and fixed 78-byte key records, little-endian, texts as Windows-1251 short
// strings. Only the bytes; the keyboard widget that shows a layout knows
// nothing of them.
#include "Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

/// A layout that cannot be read; the keyboard it was meant for stays as it was.
TERVANE_EXCEPTION(EAdvKeyboardLayout, Exception)

/// The special keys of an on-screen keyboard, numbered as the layout stores them.
enum TSpecialKey : quint8 {
    skNone, skAlt, skAltGr, skShift, skCapsLock, skCtrl, skNumLock, skScrollLock, skReturn,
    skAdd, skDivide, skDecimal, skSubtract, skMultiply, skTab, skWin, skApp, skBackSpace,
    skSpaceBar, skLeft, skRight, skUp, skDown, skNext, skPrior, skHome, skEnd, skDelete,
};
inline constexpr int SpecialKeyCount = skDelete + 1;

/// One key as stored. Colours are Windows RGB values (0x00BBGGRR).
struct TLayoutKeyRecord {
    QString Caption;
    QString ShiftCaption;
    QString AltGrCaption;
    /// Windows virtual-key code sent; -1 types the caption, 0 sends nothing.
    qint32 KeyValue = -1;
    qint32 ShiftKeyValue = -1;
    qint32 AltGrKeyValue = -1;
    quint8 SpecialKey = skNone;
    quint32 Color = 0;
    quint32 ColorDown = 0;
    quint32 TextColor = 0;
    quint32 TextColorDown = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 X = 0;
    qint32 Y = 0;
};

struct TKeyboardLayoutData {
    qint32 Width = 0;
    qint32 Height = 0;
    QString FontName;
    qint32 FontSize = 0;
    QString SmallFontName;
    qint32 SmallFontSize = 0;
    QList<TLayoutKeyRecord> Keys;
};

namespace KeyboardLayoutFormat {

inline constexpr char Signature[] = "kbdlayout_v1.1";
inline constexpr int SignatureSize = 16;
inline constexpr int HeaderSize = 72;
inline constexpr int KeyRecordSize = 78;
inline constexpr int CaptionField = 10;  // characters of a caption
inline constexpr int FontNameField = 25; // characters of a font name
/// Sizes and places are pixels of a screen; anything beyond is no layout of ours.
inline constexpr qint32 MaxExtent = 32767;
inline constexpr qint32 MaxFontSize = 1000;

/// Reads a whole layout from the device's position on. Throws EAdvKeyboardLayout
/// ("invalid key data" for a wrong signature) and reads nothing past what the
/// key count announces, which must be there.
TKeyboardLayoutData Read(QIODevice &device);
/// Reads one key record; throws when fewer than 78 bytes are left or a field is out of range.
TLayoutKeyRecord ReadKey(QIODevice &device);
/// The signature test: blanks and control characters trimmed, letters upper-cased.
bool SignatureMatches(const QByteArray &field);

} // namespace KeyboardLayoutFormat
