#pragma once
// Reads a day log file the way a person reads it: its lines in order, each
// without the time stamp in front of its tab.
#include <QString>
#include <QStringList>

/// The lines of the log file from byte From on; empty when it cannot be read.
QStringList ReadDayLogLines(const QString &fileName, qint64 from = 0);
