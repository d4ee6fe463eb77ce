#pragma once
// The one place where text meets bytes. INI files, the day log and protocol
// texts are single-byte Windows-1251; inside the program text is QString.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace TextCodec {

/// Text to Windows-1251 bytes; characters outside the code page become the substitute byte 0x1A.
QByteArray ToAnsi(const QString &text);

/// Windows-1251 bytes to text.
QString FromAnsi(QByteArrayView bytes);

/// A length-prefixed short string of a field of MaxLen characters: one length
/// byte, then MaxLen bytes (the text cut to MaxLen, zero bytes after it).
QByteArray ToShortString(const QString &text, int maxLen);

/// Reads a short string of a MaxLen field: the length byte is clamped to MaxLen
/// and to the bytes present, so outside data can never index past the field.
QString FromShortString(QByteArrayView field, int maxLen);

} // namespace TextCodec
