#pragma once
// The one way the program replaces a whole file: QSaveFile writes a
// temporary beside it, flushes it to the disk and puts it in the file's place
// in one step, so a reader or a crash finds the old content or the whole new
// one, never a part. (Downloads stream into a temporary of their own and are
// checked against their list before they replace anything: PutFileInPlace,
// FileList.h.)
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

/// Writes Bytes as the new content of Path. Permissions, when given, hold
/// from the first byte on. False, with Error set when given, on any failure;
/// Path is then as it was.
bool SaveFile(const QString &path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions = {},
              QString *error = nullptr);
