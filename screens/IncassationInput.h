#pragma once
// What the operator types when loading the dispenser's cassettes or setting a
// recycler's nominals, kept apart from the widgets: the grid of nominal keys,
// the count pads' editing, the shown sums and the check of one cassette's
// values. Texts that are no number read as -1, so that they fail the check.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace IncassationInput {

/// Places of Count keys on a board of Board's size: ceil(sqrt(n)) columns,
/// as many rows as needed, 10 pixels between keys; key i fills row i / c,
/// column i % c. Empty for no keys.
QList<QRect> NominalKeyGrid(int count, const QSize &board);

/// The count after a key of a count pad: keys 0 to 9 append their digit while
/// the count is shorter than MaxLength (leading zeros go), key 10 takes the
/// last character back (nothing left is "0"); other keys change nothing.
QString CountAfterKey(const QString &count, int key, int maxLength = 4);

/// Nominal x count as shown beside a cassette: decimal, with a grave accent
/// before the last three digits of a product longer than three digits (one
/// separator only); "#Ошибка" when either text is no number.
QString SumText(const QString &nominal, const QString &count);

/// A whole decimal number of the text; -1 when it is none (or does not fit 32 bits).
int ReadValue(const QString &text);

/// One cassette's values: both at least 0, not above 65535, and notes only with a nominal.
bool ValidCassette(int nominal, int count);

} // namespace IncassationInput
