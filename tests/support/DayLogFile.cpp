#include "DayLogFile.h"

#include "TextCodec.h"

#include <QFile>

QStringList ReadDayLogLines(const QString &fileName, qint64 from)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    QStringList lines;
    for (const QString &line : TextCodec::FromAnsi(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        lines << (tab >= 0 ? line.mid(tab + 1) : line);
    }
    return lines;
}
