#pragma once
// The Linux form of a desktop shortcut: a desktop entry file (".desktop", the
// freedesktop.org format) that the desktop shows as a starter for a program.
#include <QString>

namespace platform {

/// Writes File as a desktop entry that starts Target (no arguments) in WorkDir,
/// with Description as its name and comment; the file is made executable, as
/// desktops want of a trusted starter. False when it cannot be written.
bool WriteDesktopEntry(const QString &file, const QString &target, const QString &workDir,
                       const QString &description);

/// Target as one argument of the entry's Exec key: quoted, with the characters
/// the format reserves escaped.
QString DesktopExecArgument(const QString &target);

} // namespace platform
