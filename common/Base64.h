#pragma once
// The program's one Base64 (RFC 4648, standard alphabet). Decoding is strict:
// Qt's own decoder, even when told to abort on errors, takes text whose
// padding is missing, which the packet layer must refuse.
#include <QByteArray>
#include <QByteArrayView>

namespace Base64 {

/// Padded text unless Padded is false (then the trailing "=" are left off).
QByteArray Encode(QByteArrayView bytes, bool padded = true);
/// Whole groups of four, "=" only as the last one or two characters, no
/// blank anywhere. Unpadded: the trailing "=" may also be left off.
/// False for anything else; Out is then unspecified.
bool Decode(QByteArrayView text, QByteArray &out, bool padded = true);

} // namespace Base64
