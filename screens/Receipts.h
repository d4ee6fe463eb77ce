#pragma once
// The receipts of the main form, built as lines of text for the receipt
// printer, which adds the INI file's header and footer. Dates and times are
// the regional short date and long time of now; sums are kopecks shown as
// units with two decimals and a point.
#include <QDateTime>
#include <QString>
#include <QStringList>

struct TLocalBillOrder;
struct TLocalPayOrder;
struct TLocalPinPayOutOrder;

namespace Receipts {

/// A text with CR LF line breaks as its lines (a trailing break ends the last line).
QStringList Lines(const QString &text);
/// 12345 -> "123.45".
QString Money(qint64 kopecks);
QString DateText(const QDateTime &moment);
QString TimeText(const QDateTime &moment);

QStringList BillOrder(const TLocalBillOrder &order, qint32 terminal, const QString &login, const QDateTime &now);
QStringList PayOrder(const TLocalPayOrder &order, qint32 terminal, const QString &login, const QDateTime &now);
QStringList PinPayOutOrder(const TLocalPinPayOutOrder &order, qint32 terminal, const QString &login,
                           const QDateTime &now);
/// The reduced form's receipts: fixed Russian lines, whole roubles.
QStringList FixedBillOrder(const TLocalBillOrder &order, qint32 terminal, const QString &login, const QDateTime &now);
QStringList FixedPayOrder(const TLocalPayOrder &order, qint32 terminal, const QString &login, const QDateTime &now);
/// The receipt of a new PIN code that serves as a login.
QStringList PinCode(const QString &pin, qint32 terminal, const QDateTime &now);

} // namespace Receipts
