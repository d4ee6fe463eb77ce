#include "IncassationReceipt.h"

#include "DayCountTime.h"
#include "ErrorHandling.h"
#include "Localize.h"
#include "Receipts.h"

namespace Receipts {

namespace {

QString Amount(qint32 sum, bool fixedLabels)
{
    return fixedLabels ? QStringLiteral("Сумма: %1 руб.").arg(sum)
                       : FormatText(Localizer().KioskSection().AmountLabel(), {sum});
}

QString Nominal(int nominal, bool fixedLabels)
{
    return fixedLabels ? QStringLiteral("Номинал: %1 руб.").arg(nominal)
                       : FormatText(Localizer().KioskSection().NominalLabel(), {nominal});
}

void Booking(QStringList &lines, const TIncassationRecord &record)
{
    const QDateTime moment = FromDayCount(record.Time);
    lines << QStringLiteral("Дата: ") + DateText(moment) + QStringLiteral("  Время: ") + TimeText(moment);
    lines << (record.id < 0 ? QStringLiteral("Ошибка при инкассации") : QStringLiteral("Операция #%1").arg(record.id));
}

void Cassette(QStringList &lines, int index, const TIncassationRecord &record, quint16 nominal, quint16 count,
              bool fixedLabels)
{
    Booking(lines, record);
    lines << QStringLiteral("-- Статистика (кассета%1)").arg(index);
    lines << Nominal(record.DispNominal, fixedLabels);
    lines << QStringLiteral("Заложено: %1 шт.").arg(record.DispLoaded);
    lines << QStringLiteral("Выдано: %1 шт.").arg(record.DispDispensed);
    lines << QStringLiteral("Забраковано: %1 шт.").arg(record.DispRejected);
    lines << QStringLiteral("Осталось: %1 шт.").arg(record.DispRest);
    lines << QStringLiteral("-- Инкассация (кассета%1)").arg(index);
    lines << Nominal(nominal, fixedLabels);
    lines << QStringLiteral("Количество банкнот: %1 шт.").arg(count);
}

} // namespace

QStringList Incassation(const TIncassationResult &result, qint32 terminal, bool fixedLabels)
{
    QStringList lines;
    lines << QStringLiteral("Извещение об инкассации");
    lines << QStringLiteral("Терминал #%1").arg(terminal);
    if (result.Cashbox) {
        Booking(lines, result.CashboxRecord);
        lines << QStringLiteral("***** Купюроприемник *****");
        lines << QStringLiteral("Количество банкнот: %1 шт.").arg(result.CashboxRecord.BillCount);
        lines << Amount(result.CashboxRecord.BillSum, fixedLabels);
    }
    if (result.Upper || result.Lower)
        lines << QStringLiteral("***** Диспенсер банкнот *****");
    if (result.Upper) {
        Cassette(lines, 0, result.UpperRecord, result.UpperNominal, result.UpperCount, fixedLabels);
        if (result.Lower)
            lines << QStringLiteral("----------");
    }
    if (result.Lower)
        Cassette(lines, 1, result.LowerRecord, result.LowerNominal, result.LowerCount, fixedLabels);
    return lines;
}

} // namespace Receipts
