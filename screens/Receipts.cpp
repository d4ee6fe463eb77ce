#include "Receipts.h"

#include "DataBaseRecords.h"
#include "ErrorHandling.h"
#include "Localize.h"

#include <QLocale>

namespace Receipts {

QStringList Lines(const QString &text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Money(qint64 kopecks)
{
    const QString sign = kopecks < 0 ? QStringLiteral("-") : QString();
    const qint64 v = kopecks < 0 ? -kopecks : kopecks;
    return sign + QString::number(v / 100) + u'.' + QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0'));
}

QString DateText(const QDateTime &moment)
{
    return QLocale::system().toString(moment.date(), QLocale::ShortFormat);
}

QString TimeText(const QDateTime &moment)
{
    return QLocale::system().toString(moment.time(), QLocale::LongFormat);
}

QStringList BillOrder(const TLocalBillOrder &order, qint32 terminal, const QString &login, const QDateTime &now)
{
    return Lines(FormatText(Localizer().lotoSection().PaymentReceipt(),
                            {QString::number(terminal), QString::number(order.ID), DateText(now), TimeText(now),
                             Money(order.Summ), login}));
}

QStringList PayOrder(const TLocalPayOrder &order, qint32 terminal, const QString &login, const QDateTime &now)
{
    return Lines(FormatText(Localizer().lotoSection().PayoutReceipt(),
                            {QString::number(terminal), QString::number(order.ID), DateText(now), TimeText(now),
                             Money(order.QuerySumm), Money(order.PayedSumm), login}));
}

QStringList PinPayOutOrder(const TLocalPinPayOutOrder &order, qint32 terminal, const QString &login,
                           const QDateTime &now)
{
    return Lines(FormatText(Localizer().lotoSection().OperationPayoutReceipt(),
                            {QString::number(terminal), QString::number(order.ID), QString::number(order.GlobalOrderID),
                             DateText(now), TimeText(now), Money(order.QuerySumm), QString::number(order.Pin),
                             order.Phone, login}));
}

namespace {
QString Roubles(qint64 kopecks)
{
    return QString::number(kopecks / 100) + QStringLiteral(" руб. 00 коп.");
}
QString DateTimeLine(const QDateTime &now)
{
    return QStringLiteral("Дата: ") + DateText(now) + QStringLiteral("  Время: ") + TimeText(now);
}
} // namespace

QStringList FixedBillOrder(const TLocalBillOrder &order, qint32 terminal, const QString &login, const QDateTime &now)
{
    return {QStringLiteral("Извещение о приеме платежа"),
            QStringLiteral("Терминал #") + QString::number(terminal),
            QStringLiteral("Ордер #") + QString::number(order.ID),
            DateTimeLine(now),
            QStringLiteral("Принято: ") + Roubles(order.Summ),
            QStringLiteral("Пользователь: ") + login};
}

QStringList FixedPayOrder(const TLocalPayOrder &order, qint32 terminal, const QString &login, const QDateTime &now)
{
    return {QStringLiteral("Извещение о выплате средств"),
            QStringLiteral("Терминал #") + QString::number(terminal),
            QStringLiteral("Ордер #") + QString::number(order.ID),
            QStringLiteral("Операция #") + QString::number(order.GlobalOrderID),
            DateTimeLine(now),
            QStringLiteral("Запрошено: ") + Roubles(order.QuerySumm),
            QStringLiteral("Выдано: ") + Roubles(order.PayedSumm),
            QStringLiteral("Аккаунт: ") + login};
}

QStringList PinCode(const QString &pin, qint32 terminal, const QDateTime &now)
{
    return {QStringLiteral("Извещение о создании пин-кода"),
            QStringLiteral("Терминал #") + QString::number(terminal),
            QStringLiteral("Пин-код: ") + pin,
            DateTimeLine(now),
            QString(),
            QStringLiteral("При авторизации при помощи"),
            QStringLiteral("пин-кода вводите его в поле"),
            QStringLiteral("'логин', а поле 'пароль'"),
            QStringLiteral("оставьте пустым")};
}

} // namespace Receipts
