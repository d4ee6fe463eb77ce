#pragma once
// The modal message box of the kiosk program, for the few messages that must
// be seen before anything else goes on (a wrong INI value, an office that
// cannot start, a terminal without a MAC address).
#include <QString>

/// Shows Text in a modal box and returns when it is answered. Without a
/// screen (offscreen or minimal platform) nobody could answer it: the text
/// goes to the error output instead. With TERVANE_MODAL_TIMEOUT_MS set the box
/// answers itself after that many milliseconds, so unattended runs never hang.
void ShowModalMessage(const QString &text);
