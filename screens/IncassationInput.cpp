#include "IncassationInput.h"

#include <cmath>

namespace IncassationInput {

QList<QRect> NominalKeyGrid(int count, const QSize &board)
{
    QList<QRect> keys;
    if (count <= 0)
        return keys;
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    const int width = (board.width() - 10 * columns + 10) / columns;
    const int height = (board.height() - 10 * rows + 10) / rows;
    for (int i = 0; i < count; ++i)
        keys.append(QRect((i % columns) * (width + 10), (i / columns) * (height + 10), width, height));
    return keys;
}

QString CountAfterKey(const QString &count, int key, int maxLength)
{
    QString text = count;
    if (key >= 0 && key <= 9) {
        if (text.size() < maxLength)
            text += QChar(u'0' + key);
        while (text.size() > 1 && text.startsWith(u'0'))
            text.remove(0, 1);
    } else if (key == 10) {
        text.chop(1);
        if (text.isEmpty())
            text = QStringLiteral("0");
    }
    return text;
}

QString SumText(const QString &nominal, const QString &count)
{
    bool okNominal = false;
    bool okCount = false;
    const qlonglong n = nominal.trimmed().toLongLong(&okNominal);
    const qlonglong c = count.trimmed().toLongLong(&okCount);
    if (!okNominal || !okCount)
        return QStringLiteral("#Ошибка");
    QString text = QString::number(n * c);
    // One separator only: a seven-digit sum keeps four digits before it.
    if (text.size() > 3)
        text.insert(text.size() - 3, QChar(96));
    return text;
}

int ReadValue(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : -1;
}

bool ValidCassette(int nominal, int count)
{
    if (nominal < 0 || count < 0 || nominal > 0xFFFF || count > 0xFFFF)
        return false;
    return !(count > 0 && nominal == 0);
}

} // namespace IncassationInput
