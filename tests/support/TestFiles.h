#pragma once
// Small file helpers of the tests: a file's bytes, and a file written whole.
#include <QByteArray>
#include <QString>

/// The file's bytes, or "<absent>" when it cannot be read.
QByteArray ReadAll(const QString &path);
/// Writes Data as the whole file, making its folder first; a failure fails the test.
void WriteFile(const QString &path, const QByteArray &data);
