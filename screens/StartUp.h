#pragma once
// The kiosk program's entry steps that run before the event loop.
#include <QString>
#include <QStringList>

namespace StartUp {

/// Makes the executable's folder current; false when that fails.
bool EnterAppFolder();

/// Reads Lang and currency of section Localization and sets the localizer:
/// an empty Lang picks the language of the system locale, an empty currency
/// the system's currency symbol.
void SetUpLocalization(const QString &iniFileName);

/// The whole start-up: folder, time-zone bias, other instances, /wait,
/// localization. Args are the command-line parameters without the program.
/// Returns false when the program must end at once.
bool Run(const QStringList &args);

} // namespace StartUp
