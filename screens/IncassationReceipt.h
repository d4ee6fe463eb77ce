#pragma once
// The receipt of a collection: the emptied cashbox and the loaded cassettes,
// each with its booking number (or the failure when its booking failed), the
// cassette's counters before the loading and what was loaded.
#include "DataBaseRecords.h"

#include <QStringList>

/// What one DoIncassation did. A kind that was not done is left out of the receipt.
struct TIncassationResult {
    bool Cashbox = false;
    bool Upper = false;
    bool Lower = false;
    /// The records the office filled; an id below 0 is a booking that failed.
    TIncassationRecord CashboxRecord;
    TIncassationRecord UpperRecord;
    TIncassationRecord LowerRecord;
    quint16 UpperNominal = 0, UpperCount = 0;
    quint16 LowerNominal = 0, LowerCount = 0;
};

namespace Receipts {

/// FixedLabels: "Сумма: N руб." and "Номинал: N руб." written out, as the
/// reduced form prints them; else the localizer's amount and nominal labels.
QStringList Incassation(const TIncassationResult &result, qint32 terminal, bool fixedLabels = false);

} // namespace Receipts
