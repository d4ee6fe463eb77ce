#pragma once
// The one file of values the kiosk must keep but never log, show or let the
// server fetch: "<executable>.keys" beside the executable, mode 0600. Each
// user keeps a section of its own (the server link, the note recycler's
// fixed key); this unit only finds, creates and guards the file.
#include "IniFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace SecretsFile {

using TLogSink = std::function<void(const QString &line)>;

/// "<executable>.keys" beside the executable.
QString DefaultPath();
/// The file of this run: set once at start-up (empty: back to the default).
void SetPath(const QString &fileName);
QString Path();

/// Reads FileName whole. A missing file is created owner-only with
/// InitialText when that is not empty (else it reads as empty); a file
/// readable by others is narrowed to 0600. Problems go to Log, one line each,
/// naming the file but never a value.
TMemIniFile Read(const QString &fileName, const QByteArray &initialText = {}, const TLogSink &log = {});

/// Hexadecimal bytes (an even count of digits, blanks around allowed) of MinLen to MaxLen bytes.
bool ParseHex(const QString &text, int minLen, int maxLen, QByteArray &out);

} // namespace SecretsFile
