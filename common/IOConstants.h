#pragma once
// Server result codes as texts, for the replies that carry a code and no
// text of their own.
#include <QString>

#include <cstdint>

class TLocalizer;

/// The client kind under which a kiosk terminal logs in.
constexpr uint8_t KioskClientKind = 5;

/// Puts the text for result Code, as the server means it for ClientKind,
/// into Text in the language of the localizer's shared section; a code the
/// table does not know for that kind leaves Text as the caller gave it.
void GetResultText(uint16_t code, uint8_t clientKind, const TLocalizer &localizer, QString &text);
