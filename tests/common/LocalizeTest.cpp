/*
 * Checks the message texts of a localizer that serves Russian and English, along with the lookup
 * of server result codes. Sections are reached through the localizer, and both language and
 * currency have to take effect in them however late they are set. Macros in the texts are replaced
 * when a text is handed out, while %d and %s stay for the caller to fill. Most tests use a
 * localizer of their own, because the global one keeps its state for the whole process.
 */
#include "IOConstants.h"
#include "Localize.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Getter = std::function<QString(const TLocalizer &)>;

// Holds a getter in place of a finished text, so the same row can be evaluated again after each
// change of language.
struct TextCase {
    const char *name;
    Getter get;
    QString russian;
    QString english;
};

} // namespace

TEST(Localize, TextsInBothLanguages)
{
    // Texts are compared character for character, including line breaks and runs of blanks such as
    // the three on either side of %d in row 857. The rows reach into each of the sections used
    // here, so one that missed a language switch would fail.
    const TextCase cases[] = {
        {"5", [](const TLocalizer &l) { return l.SharedSection().ResultText(5); },
         u"Подключение запрещенно"_qs, u"Connecting is forbidden"_qs},
        {"29", [](const TLocalizer &l) { return l.SharedSection().ResultText(29); },
         u"Превышно допустимое кол-во активных терминалов"_qs,
         u"Have exceeded the maximum number of active terminals"_qs},
        {"32", [](const TLocalizer &l) { return l.SharedSection().LostConnection(); },
         u"Потеряна связь с сервером"_qs, u"Lost connection with server"_qs},
        {"48", [](const TLocalizer &l) { return l.SharedSection().IntermediateServerError(); },
         u"Ошибка подключения к промежуточному серверу"_qs, u"Error connecting to an intermediate server"_qs},
        {"286", [](const TLocalizer &l) { return l.UpdateCheckerFormSection().CantCreateUpdaterIni(); },
         u"Невозможно создать файл updater.ini"_qs, u"Can not create file updater.ini"_qs},
        {"853", [](const TLocalizer &l) { return l.KioskSection().BalanceMenuTitle(); },
         u"На Вашем счету %d руб.\r\nСейчас Вы можете:"_qs, u"Your balance %d руб.\r\nNow you can:"_qs},
        {"857", [](const TLocalizer &l) { return l.KioskSection().YourBalance(); },
         u"Ваш баланс   %d   руб."_qs, u"Your balance   %d   руб."_qs},
        {"861", [](const TLocalizer &l) { return l.KioskSection().DispenserCannotIssue(); },
         u"Устройство выдачи купюр не может выдать средства\r\n%d руб. будут возвращены на Ваш счет. "
         u"Сохраняйте чек до зачисления денег на счет."_qs,
         u"Dispenser can not issue money \r\n %d руб. will be returned to your account. "
         u"Keep a check to the cash deposit."_qs},
        {"866", [](const TLocalizer &l) { return l.KioskSection().NominalLabel(); },
         u"Номинал: %d руб."_qs, u"Nominal: %d руб."_qs},
        {"896", [](const TLocalizer &l) { return l.lotoSection().PayoutReceipt(); },
         u"Извещение о выплате средств\r\nТерминал #%s\r\nОрдер #%s\r\nДата:  %s  Время:  %s\r\n"
         u"Запрошено: %s руб.\r\nВыдано: %s руб.\r\nАккаунт:  %s\r\n"_qs,
         u"Notification of payout\r\nTerminal #%s\r\nOrder #%s\r\nDate:  %s  Time:  %s\r\n"
         u"Requested amount: %s руб.\r\nPayed amount: %s руб.\r\nAccount: %s\r\n"_qs},
        {"910", [](const TLocalizer &l) { return l.CriticalErrorFormSection().FatalError(); },
         u"Критическая ошибка в программе"_qs, u"Fatal error in the program"_qs},
        {"911", [](const TLocalizer &l) { return l.CriticalErrorFormSection().RestartingAfter(); },
         u"Перезапуск через %d сек."_qs, u"Restarting after %d seconds"_qs},
    };
    TLocalizer localizer;
    // The currency doesn't depend on the language, which is why the English texts below also end
    // in the Russian abbreviation.
    localizer.SetCurrency(u"руб."_qs);
    for (const auto &c : cases)
        EXPECT_EQ(c.get(localizer), c.russian) << c.name;
    // Every section must follow the switch, not only the localizer itself.
    localizer.SetLanguage("EN");
    for (const auto &c : cases)
        EXPECT_EQ(c.get(localizer), c.english) << c.name;
    // Going back shows that the switch works in both directions and that the English pass left
    // nothing behind.
    localizer.SetLanguage("RU");
    for (const auto &c : cases)
        EXPECT_EQ(c.get(localizer), c.russian) << c.name;
}

// The getters the sample above leaves out, once each, so none hands out a neighbour's text.
TEST(Localize, EveryOtherGetterHasItsOwnText)
{
    // English alone is enough here, since the test above covers the switch. The expected texts all
    // differ, so a getter that returned another row's text would fail.
    struct Case { const char *name; Getter get; QString english; } cases[] = {
        {"285", [](const TLocalizer &l) { return l.UpdateCheckerFormSection().CantCreateUpdaterExe(); },
         "Can not create file updater.exe"},
        {"854", [](const TLocalizer &l) { return l.KioskSection().AmountText(); }, "%d EUR"},
        {"855", [](const TLocalizer &l) { return l.KioskSection().FilesProgress(); }, "%d from %d files"},
        {"856", [](const TLocalizer &l) { return l.KioskSection().KilobytesProgress(); }, "%d from %d kB"},
        {"858", [](const TLocalizer &l) { return l.KioskSection().AmountDeposited(); },
         "Amount %d EUR deposited to your account"},
        {"859", [](const TLocalizer &l) { return l.KioskSection().Payed(); }, "Payed %d EUR"},
        {"860", [](const TLocalizer &l) { return l.KioskSection().PayedWithResidue(); },
         "Payed %d EUR\r\nThe residue amounting to %d EUR will be returned to your account. "
         "Keep a check to the cash deposit."},
        {"862", [](const TLocalizer &l) { return l.KioskSection().DispenserMinAmount(); },
         "Dispenser can not issue an amount less than %d EUR"},
        {"863", [](const TLocalizer &l) { return l.KioskSection().Accepted(); }, "Accepted %d EUR"},
        {"864", [](const TLocalizer &l) { return l.KioskSection().PaymentAccepted(); }, "Payment accepted %d EUR"},
        {"865", [](const TLocalizer &l) { return l.KioskSection().AmountLabel(); }, "Amount: %d EUR"},
        {"895", [](const TLocalizer &l) { return l.lotoSection().PaymentReceipt(); },
         "Notification of acceptance of payment\r\nTerminal #%s\r\nOrder #%s\r\nDate:  %s  Time:  %s\r\n"
         "Accepted: %s EUR\r\nAccount:  %s\r\n"},
        {"897", [](const TLocalizer &l) { return l.lotoSection().OperationPayoutReceipt(); },
         "Notification of payout\r\nTerminal #%s\r\nOrder #%s\r\nOperation #%s\r\nDate:  %s  Time:  %s\r\n"
         "Amount: %s EUR\r\nCheck number: %s\r\nPhone: %s\r\nAccount: %s\r\n"},
    };
    TLocalizer localizer;
    // Language first and currency second, the reverse of the test above; the result must not
    // depend on that order.
    localizer.SetLanguage("en");
    localizer.SetCurrency("EUR");
    for (const auto &c : cases)
        EXPECT_EQ(c.get(localizer), c.english) << c.name;
}

TEST(Localize, MacrosInAnyCase)
{
    // The currency is inserted before {br} is expanded, so a {br} inside the currency text turns
    // into a line break too. An empty currency removes just the macro and leaves the blank in
    // front of it. A macro without its closing brace stays as it is.
    struct Case { QString text, currency, expected; } cases[] = {
        {"%d {currency}", "", "%d "},
        {"%d {currency}", "EUR", "%d EUR"},
        {"a{BR}b{Currency}c{CURRENCY}", "$", "a\r\nb$c$"},
        {"{br}{bR}", "x", "\r\n\r\n"},
        {"{currency}!", "two{br}lines", "two\r\nlines!"},
        {"{currency", "EUR", "{currency"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplyTextMacros(c.text, c.currency), c.expected) << c.text.toStdString();

    TLocalizer localizer;
    // The same localizer is read before and after the currency is set, which shows that the
    // section doesn't hold on to an earlier result.
    EXPECT_EQ(localizer.KioskSection().AmountText(), "%d ");
    localizer.SetCurrency("EUR");
    EXPECT_EQ(localizer.KioskSection().AmountText(), "%d EUR");
    EXPECT_EQ(localizer.lotoSection().PaymentReceipt().count("EUR"), 1);
    EXPECT_EQ(localizer.Currency(), "EUR");
}

TEST(Localize, LanguageByName)
{
    // An unknown name leaves the current language alone. It takes two starting languages to see
    // this: from Russian alone, "DE" giving 0 could as well be a reset to the default. Matching
    // ignores case but needs the whole name, so "RUS", "English" and " en" with its blank are
    // unknown.
    struct Case { const char *name; int fromRussian, fromEnglish; } cases[] = {
        {"RU", 0, 0}, {"ru", 0, 0}, {"Ru", 0, 0}, {"EN", 1, 1}, {"en", 1, 1}, {"eN", 1, 1},
        {"DE", 0, 1}, {"", 0, 1}, {"RUS", 0, 1}, {" en", 0, 1}, {"English", 0, 1},
    };
    for (const auto &c : cases) {
        TLocalizer localizer;
        localizer.SetLanguage(c.name);
        EXPECT_EQ(localizer.LanguageIndex(), c.fromRussian) << c.name;
        // A section reports its own index, so it is checked along with the localizer's.
        EXPECT_EQ(localizer.KioskSection().LanguageIndex(), c.fromRussian) << c.name;
        localizer.SetLanguageIndex(TLocalizer::English);
        localizer.SetLanguage(c.name);
        EXPECT_EQ(localizer.LanguageIndex(), c.fromEnglish) << c.name;
        EXPECT_EQ(localizer.SharedSection().LanguageIndex(), c.fromEnglish) << c.name;
    }
}

TEST(Localize, LanguageByLocaleAndId)
{
    // The low ten bits of a locale identifier hold the primary language: 0xFC19 & 0x3FF = 0x19,
    // which is Russian whatever the upper bits say. Any other language in the table selects
    // English, unlike an unknown name, which changes nothing. The id returned belongs to the
    // chosen language and not to the input, so German 0x0407 yields 0x09.
    struct Case { uint32_t localeId; int index; uint32_t languageId; } cases[] = {
        {0x0419, 0, 0x19}, {0x0819, 0, 0x19}, {0x0019, 0, 0x19}, {0x0409, 1, 0x09}, {0x0809, 1, 0x09},
        {0x0C09, 1, 0x09}, {0x0407, 1, 0x09}, {0x0000, 1, 0x09}, {0x0422, 1, 0x09}, {0xFC19, 0, 0x19},
    };
    for (const auto &c : cases) {
        TLocalizer localizer;
        // Starts from the opposite language, so a call that did nothing would fail in each row.
        localizer.SetLanguageIndex(c.index == 0 ? TLocalizer::English : TLocalizer::Russian);
        localizer.SetLanguageByLocale(c.localeId);
        EXPECT_EQ(localizer.LanguageIndex(), c.index) << std::hex << c.localeId;
        EXPECT_EQ(localizer.GetLanguageId(), c.languageId) << std::hex << c.localeId;
    }

    TLocalizer localizer;
    // The flag tells whether the system is Russian; false selects English and does not merely keep
    // the current language.
    localizer.SetLanguageBySystem(false);
    EXPECT_EQ(localizer.LanguageIndex(), TLocalizer::English);
    localizer.SetLanguageBySystem(true);
    EXPECT_EQ(localizer.LanguageIndex(), TLocalizer::Russian);
}

TEST(Localize, BadLanguageIndexIsRefused)
{
    TLocalizer localizer;
    localizer.SetLanguage("EN");
    // Valid indexes are 0 and 1, so these are the nearest values on either side. A refused call
    // has to leave the language as it was, both in the localizer and in its sections.
    EXPECT_THROW(localizer.SetLanguageIndex(2), ERangeError);
    EXPECT_THROW(localizer.SetLanguageIndex(-1), ERangeError);
    EXPECT_EQ(localizer.LanguageIndex(), TLocalizer::English);
    EXPECT_EQ(localizer.CriticalErrorFormSection().FatalError(), "Fatal error in the program");
}

TEST(Localize, GlobalStartsRussianWithoutCurrency)
{
    // The global object is shared by the whole test program, so these starting values hold only
    // while no test that runs earlier changes it.
    TLocalizer &global = Localizer();
    EXPECT_EQ(&global, &Localizer());
    EXPECT_EQ(global.LanguageIndex(), TLocalizer::Russian);
    EXPECT_EQ(global.Currency(), "");
    EXPECT_EQ(global.KioskSection().Payed(), u"Выплачено %d "_qs);
}

TEST(IOConstants, ResultTexts)
{
    // Stands for what the caller already had in the variable. An unknown pair of code and kind
    // must leave it untouched, neither cleared nor replaced by a general message.
    const QString keep = "caller's text";
    // The meaning of a code can depend on the kind: 2 is a wrong login for kind 0 but a wrong pin
    // code for kind 1, and 5 blocks the kiosk for kind 5 but the user for kind 7. Codes 0, 12 and
    // 13 are also answered for kinds far apart, such as 255 or 200. Others are known for certain
    // kinds only, so 101 has a text for kind 2 and none for kind 5.
    struct Case { uint16_t code; uint8_t kind; int language; QString expected; } cases[] = {
        {0, 0, 0, u"Операция выполнена успешно"_qs},
        {0, 6, 0, u"Операция выполнена успешно"_qs},
        {0, 255, 1, "The operation completed successfully"},
        {1, 5, 0, u"устаревшая версия клиента"_qs},
        {1, 10, 0, keep},
        {2, 0, 0, u"Неверный логин/пароль"_qs},
        {2, 1, 0, u"Неверный пин-код"_qs},
        {3, 2, 0, u"Подключение запрещенно"_qs},
        {3, 5, 1, "Terminal is not registered"},
        {5, 5, 0, u"Киоск заблокирован"_qs},
        {5, 7, 0, u"Пользователь заблокирован"_qs},
        {6, 8, 0, keep},
        {7, 3, 1, "Invalid username / password"},
        {7, 5, 0, keep},
        {8, 1, 0, u"Срок действия пин-кода истек"_qs},
        {8, 0, 0, keep},
        {9, 4, 0, keep},
        {9, 9, 1, "The group is locked, contact your operator"},
        {10, 7, 1, "The group is locked by the operator of the upper level."},
        {10, 5, 0, keep},
        {11, 5, 0, u"Ошибка"_qs},
        {11, 6, 0, keep},
        {12, 0, 0, u"Запрещено подключение с данного компьютера."_qs},
        {12, 5, 1, "Not allowed to connect from this computer"},
        {12, 6, 0, u"Запрещено подключение с данного компьютера."_qs},
        {13, 200, 1, "Automatic bind, need re-authorization"},
        {50, 10, 0, u"Заданная группа не существует"_qs},
        {52, 5, 1, "Not have permission to perform this operation"},
        {101, 2, 0, u"Невозможно пополнить, обратитесь к оператору"_qs},
        {101, 5, 0, keep},
        {106, 0, 1, "Payout request has already been sent"},
        {201, 5, 0, u"Превышно допустимое кол-во активных терминалов"_qs},
        {201, 0, 0, keep},
        {203, 5, 1, "Requested information is not found on the server"},
        {4, 5, 0, keep},
        {14, 0, 0, keep},
        {999, 1, 0, keep},
        {65535, 5, 0, keep},
    };
    for (const auto &c : cases) {
        TLocalizer localizer;
        localizer.SetLanguageIndex(c.language);
        // Set again for each row, since the call writes into it and a text from the row before
        // would hide a missing one.
        QString text = keep;
        GetResultText(c.code, c.kind, localizer, text);
        // The cast prints the kind as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(text, c.expected) << "code " << c.code << " kind " << int(c.kind);
    }
}
