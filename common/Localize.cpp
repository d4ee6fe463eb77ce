/*
 * Looks up the texts shown to users by number in a constant Russian and English table and returns
 * them with currency and line breaks filled in. Each section getter passes its fixed number to
 * Text, which finds the row by binary search, picks the column by the section's own language index
 * and expands the macros. The localizer's setters copy language and currency into the sections, so
 * a getter never has to reach back to the localizer. A text already handed out is a finished
 * string: it does not change when the language or currency is set later.
 */
#include "Localize.h"

#include "Exceptions.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. Both texts must hold the same place-holders in the same order, because
// callers fill in the same values whichever language is chosen.
struct TMessage {
    int number;
    // Zero-terminated UTF-16 literals that live as long as the program; Text relies on the
    // terminator, as it passes no length.
    const char16_t *russian;
    const char16_t *english;
};

// Numbers are positions in the full table of 912 pairs (0 to 911); only the
// texts this program shows are held. Keep them exactly as they are, odd
// spellings and runs of blanks included: receipts and screens are laid out
// around them.
constexpr TMessage Messages[] = {
    {0, u"Операция выполнена успешно",
         u"The operation completed successfully"},
    {2, u"Ошибка",
         u"Error"},
    {3, u"устаревшая версия клиента",
         u"An old version of client"},
    {4, u"Неверный логин/пароль",
         u"Invalid username / password"},
    {5, u"Подключение запрещенно",
         u"Connecting is forbidden"},
    {6, u"Неверный пин-код",
         u"Invalid PIN"},
    {8, u"Пользователь заблокирован",
         u"User locked"},
    {9, u"Авторизация успешна",
         u"Authorization is successful"},
    {10, u"Неверный логин/пароль",
         u"Invalid username / password"},
    {11, u"Киоск не зарегистрирован",
         u"Terminal is not registered"},
    {12, u"Киоск заблокирован",
         u"Terminal is locked"},
    {13, u"Срок действия пин-кода истек",
         u"Validity PIN code has expired"},
    {15, u"Группа заблокирована, обратитесь к оператору",
         u"The group is locked, contact your operator"},
    {16, u"Группа заблокирована оператором верхнего уровня.",
         u"The group is locked by the operator of the upper level."},
    {17, u"Автоматическая привязка, требуется повторная авторизация",
         u"Automatic bind, need re-authorization"},
    {18, u"Запрещено подключение с данного компьютера.",
         u"Not allowed to connect from this computer"},
    {19, u"Запрещено подключение с данного компьютера.",
         u"Not allowed to connect from this computer"},
    {20, u"Заданная группа не существует",
         u"This group does not exist."},
    {21, u"Заданный пользователь не существует",
         u"This user does not exist."},
    {22, u"Недостаточно прав для выполнения операции",
         u"Not have permission to perform this operation"},
    {23, u"Невозможно пополнить, обратитесь к оператору",
         u"Can not be increased, contact your operator"},
    {24, u"Невозможно выплатить, обратитесь к оператору",
         u"Unable to pay, contact your operator"},
    {25, u"Заявка принята",
         u"Order accepted"},
    {26, u"Неверный пароль",
         u"Invalid password"},
    {27, u"Недостаточно средств",
         u"Insufficient funds"},
    {28, u"Запрос на выплату уже отправлен",
         u"Payout request has already been sent"},
    {29, u"Превышно допустимое кол-во активных терминалов",
         u"Have exceeded the maximum number of active terminals"},
    {30, u"Функция доступна только терминалам",
         u"This feature is available only for terminals"},
    {31, u"Запрашиваемые данные не найденны на сервере",
         u"Requested information is not found on the server"},
    {32, u"Потеряна связь с сервером",
         u"Lost connection with server"},
    {48, u"Ошибка подключения к промежуточному серверу",
         u"Error connecting to an intermediate server"},
    {285, u"Невозможно извлечь файл updater.exe",
         u"Can not create file updater.exe"},
    {286, u"Невозможно создать файл updater.ini",
         u"Can not create file updater.ini"},
    {853, u"На Вашем счету %d {currency}{br}Сейчас Вы можете:",
         u"Your balance %d {currency}{br}Now you can:"},
    {854, u"%d {currency}",
         u"%d {currency}"},
    {855, u"%d из %d файлов",
         u"%d from %d files"},
    {856, u"%d из %d кБ",
         u"%d from %d kB"},
    {857, u"Ваш баланс   %d   {currency}",
         u"Your balance   %d   {currency}"},
    {858, u"Сумма %d {currency} зачислена на Ваш счет",
         u"Amount %d {currency} deposited to your account"},
    {859, u"Выплачено %d {currency}",
         u"Payed %d {currency}"},
    {860, u"Выплачено %d {currency}{br}Остаток, в размере %d {currency} будет возвращен на Ваш счет. Сохраняйте чек до зачисления денег на счет.",
         u"Payed %d {currency}{br}The residue amounting to %d {currency} will be returned to your account. Keep a check to the cash deposit."},
    {861, u"Устройство выдачи купюр не может выдать средства{br}%d {currency} будут возвращены на Ваш счет. Сохраняйте чек до зачисления денег на счет.",
         u"Dispenser can not issue money {br} %d {currency} will be returned to your account. Keep a check to the cash deposit."},
    {862, u"Диспенсер не может выдать сумму меньше %d {currency}",
         u"Dispenser can not issue an amount less than %d {currency}"},
    {863, u"Внесено %d {currency}",
         u"Accepted %d {currency}"},
    {864, u"Принят платеж %d {currency}",
         u"Payment accepted %d {currency}"},
    {865, u"Сумма: %d {currency}",
         u"Amount: %d {currency}"},
    {866, u"Номинал: %d {currency}",
         u"Nominal: %d {currency}"},
    {895, u"Извещение о приеме платежа{br}Терминал #%s{br}Ордер #%s{br}Дата:  %s  Время:  %s{br}Принято: %s {currency}{br}Аккаунт:  %s{br}",
         u"Notification of acceptance of payment{br}Terminal #%s{br}Order #%s{br}Date:  %s  Time:  %s{br}Accepted: %s {currency}{br}Account:  %s{br}"},
    {896, u"Извещение о выплате средств{br}Терминал #%s{br}Ордер #%s{br}Дата:  %s  Время:  %s{br}Запрошено: %s {currency}{br}Выдано: %s {currency}{br}Аккаунт:  %s{br}",
         u"Notification of payout{br}Terminal #%s{br}Order #%s{br}Date:  %s  Time:  %s{br}Requested amount: %s {currency}{br}Payed amount: %s {currency}{br}Account: %s{br}"},
    {897, u"Извещение о выплате средств{br}Терминал #%s{br}Ордер #%s{br}Операция: #%s{br}Дата:  %s  Время:  %s{br}К выдаче: %s {currency}{br}Номер чека: %s{br}Номер телефона: %s{br}Аккаунт:  %s{br}",
         u"Notification of payout{br}Terminal #%s{br}Order #%s{br}Operation #%s{br}Date:  %s  Time:  %s{br}Amount: %s {currency}{br}Check number: %s{br}Phone: %s{br}Account: %s{br}"},
    {910, u"Критическая ошибка в программе",
         u"Fatal error in the program"},
    {911, u"Перезапуск через %d сек.",
         u"Restarting after %d seconds"},
};

// Checked at compile time, so a row put in the wrong place stops the build instead of making some
// numbers impossible to find. Two rows with the same number would still pass, and the lookup would
// then return the first.
static_assert(std::is_sorted(std::begin(Messages), std::end(Messages),
                             [](const TMessage &a, const TMessage &b) { return a.number < b.number; }),
              "the lookup needs the table ordered by number");

// Binary search for an exact number. The returned reference points into the constant table, so it
// stays valid for the whole run.
const TMessage &FindMessage(int number)
{
    // Gives the first row whose number is not below the one wanted, which need not be a match: 7
    // is not held, so the search for it stops at row 8.
    const auto *it = std::lower_bound(std::begin(Messages), std::end(Messages), number,
                                      [](const TMessage &m, int n) { return m.number < n; });
    // The end test must come first, since there is no row to read there: 912 lies past the last
    // row, 911, and ends the search at std::end. The second test catches gaps such as 7.
    if (it == std::end(Messages) || it->number != number)
        throw ERangeError(QStringLiteral("Message %1 is not in the table").arg(number));
    return *it;
}

} // namespace

QString ApplyTextMacros(const QString &text, const QString &currency)
{
    // The replacements work in place, so they need a copy; the caller's text stays untouched.
    QString result = text;
    result.replace(QStringLiteral("{currency}"), currency, Qt::CaseInsensitive);
    result.replace(QStringLiteral("{br}"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    return result;
}

// The expansion is done anew on each call and nothing is cached, so a changed currency shows up at
// the next call. With language index 1 and currency "EUR", number 863 gives "Accepted %d EUR", the
// "%d" still in place.
QString TLocalizeSection::Text(int number) const
{
    const TMessage &message = FindMessage(number);
    const char16_t *text = nullptr;
    // Each index is named rather than treating everything but Russian as English, so an unknown
    // index raises an error and never shows a text in the wrong language.
    switch (m_languageIndex) {
    case TLocalizer::Russian: text = message.russian; break;
    case TLocalizer::English: text = message.english; break;
    default:
        throw ERangeError(QStringLiteral("Language index %1 out of range").arg(m_languageIndex));
    }
    return ApplyTextMacros(QString::fromUtf16(text), m_currency);
}

QString TSharedSection::LostConnection() const { return Text(32); }
QString TSharedSection::IntermediateServerError() const { return Text(48); }

QString TTUpdateCheckerFormSection::CantCreateUpdaterExe() const { return Text(285); }
QString TTUpdateCheckerFormSection::CantCreateUpdaterIni() const { return Text(286); }

// One "%d", the balance; the text has two lines, as its "{br}" becomes CR LF.
QString TKioskSection::BalanceMenuTitle() const { return Text(853); }
QString TKioskSection::AmountText() const { return Text(854); }
// Two "%d": the count reached comes first, the total second. KilobytesProgress uses the same
// order.
QString TKioskSection::FilesProgress() const { return Text(855); }
QString TKioskSection::KilobytesProgress() const { return Text(856); }
QString TKioskSection::YourBalance() const { return Text(857); }
QString TKioskSection::AmountDeposited() const { return Text(858); }
QString TKioskSection::Payed() const { return Text(859); }
// Two "%d": first the amount paid out, then the remainder that goes back to the account. Swapping
// them would still format without complaint but tell the player the wrong sums.
QString TKioskSection::PayedWithResidue() const { return Text(860); }
// One "%d", the amount to be returned to the account, not an amount paid out.
QString TKioskSection::DispenserCannotIssue() const { return Text(861); }
QString TKioskSection::DispenserMinAmount() const { return Text(862); }
QString TKioskSection::Accepted() const { return Text(863); }
QString TKioskSection::PaymentAccepted() const { return Text(864); }
QString TKioskSection::AmountLabel() const { return Text(865); }
QString TKioskSection::NominalLabel() const { return Text(866); }

// Six "%s" in this order: terminal, order, date, time, accepted amount, account. The amount is a
// "%s" too, so it must be turned into text first.
QString TlotoSection::PaymentReceipt() const { return Text(895); }
// Seven "%s": terminal, order, date, time, requested amount, paid amount, account. The two amounts
// stand next to each other, so their order matters.
QString TlotoSection::PayoutReceipt() const { return Text(896); }
// Nine "%s": terminal, order, operation, date, time, amount, check number, phone, account. The
// operation comes before the date here, which shifts the later values by one against
// PayoutReceipt.
QString TlotoSection::OperationPayoutReceipt() const { return Text(897); }

QString TCriticalErrorFormSection::FatalError() const { return Text(910); }
QString TCriticalErrorFormSection::RestartingAfter() const { return Text(911); }

// The one list of sections that the setters walk. A section added to the class must be added here
// as well, or it would stay Russian with an empty currency whatever is set.
template <typename F> void TLocalizer::ForEachSection(F f)
{
    f(m_shared);
    f(m_updateChecker);
    f(m_kiosk);
    f(m_loto);
    f(m_criticalError);
}

void TLocalizer::SetLanguage(const QString &name)
{
    if (name.compare(QLatin1String("RU"), Qt::CaseInsensitive) == 0)
        SetLanguageIndex(Russian);
    else if (name.compare(QLatin1String("EN"), Qt::CaseInsensitive) == 0)
        SetLanguageIndex(English);
}

// Only the primary language counts, not the country: 0x0409 and 0x0809 both reduce to 0x09 and
// select English, while 0x0419 reduces to 0x19 and selects Russian.
void TLocalizer::SetLanguageByLocale(uint32_t languageId)
{
    switch (PrimaryLangId(languageId)) {
    case 0x09: SetLanguage(QStringLiteral("EN")); break;
    case 0x19: SetLanguage(QStringLiteral("RU")); break;
    default: SetLanguage(QStringLiteral("en")); break;
    }
}

void TLocalizer::SetLanguageBySystem(bool systemLanguageIsRussian)
{
    // The Windows ids of ru-RU and en-US: the locale rule then decides.
    SetLanguageByLocale(systemLanguageIsRussian ? 0x0419 : 0x0409);
}

void TLocalizer::SetLanguageIndex(int index)
{
    // Tested before anything is stored, so a refused index leaves the localizer and its sections
    // agreeing with each other.
    if (index != Russian && index != English)
        throw ERangeError(QStringLiteral("Language index %1 out of range").arg(index));
    m_languageIndex = index;
    ForEachSection([index](TLocalizeSection &s) { s.m_languageIndex = index; });
}

// Any text is accepted, an empty one included; "{currency}" then simply vanishes from the texts.
void TLocalizer::SetCurrency(const QString &text)
{
    m_currency = text;
    ForEachSection([&text](TLocalizeSection &s) { s.m_currency = text; });
}

// The result can be given back to SetLanguageByLocale and selects the same language again.
uint32_t TLocalizer::GetLanguageId() const
{
    return m_languageIndex == English ? 0x09 : 0x19;
}

// The static pointer is initialised by the first call only, and the language guarantees this even
// if several threads arrive together; later calls return the same object.
TLocalizer &Localizer()
{
    // Never freed: texts stay readable for whatever runs late at exit.
    static TLocalizer *const localizer = new TLocalizer;
    return *localizer;
}
