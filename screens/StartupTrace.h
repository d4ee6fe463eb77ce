#pragma once
// Marks of the kiosk's way up (first painted frame, terminal logged in, each
// screen shown), written to the error output with the milliseconds since the
// process started, only when TERVANE_TRACE is set. The start-up benchmark and
// the whole-program tests read them; a kiosk never sets it.
#include <QString>

namespace StartupTrace {
bool Enabled();
/// "trace <ms> <what>" on its own line.
void Mark(const QString &what);
} // namespace StartupTrace
