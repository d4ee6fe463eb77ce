// What the operator types on the cassettes' loading page, and the collection
// receipt built from the office's records.
#include "DayCountTime.h"
#include "IncassationInput.h"
#include "IncassationReceipt.h"
#include "Localize.h"

#include <gtest/gtest.h>

using namespace IncassationInput;

TEST(IncassationInput, NominalKeysFillTheBoardInASquareGrid)
{
    // Seven nominals: three columns, three rows, two places left empty.
    const QList<QRect> seven = NominalKeyGrid(7, QSize(300, 300));
    ASSERT_EQ(seven.size(), 7);
    EXPECT_EQ(seven[0], QRect(0, 0, 93, 93));
    EXPECT_EQ(seven[2], QRect(206, 0, 93, 93));
    EXPECT_EQ(seven[6], QRect(0, 206, 93, 93));
    // Six: three by two; the height is shared by two rows.
    const QList<QRect> six = NominalKeyGrid(6, QSize(220, 240));
    EXPECT_EQ(six[5], QRect(2 * (66 + 10), 125, 66, 115));
    EXPECT_EQ(NominalKeyGrid(1, QSize(220, 240)), QList<QRect>{QRect(0, 0, 220, 240)});
    EXPECT_TRUE(NominalKeyGrid(0, QSize(220, 240)).isEmpty());
}

TEST(IncassationInput, CountPadAppendsDigitsAndTakesThemBack)
{
    const struct {
        const char *before;
        int key;
        const char *after;
    } cases[] = {
        {"0", 5, "5"},   {"5", 0, "50"},    {"0", 0, "0"},  {"1234", 5, "1234"}, {"12", 10, "1"},
        {"5", 10, "0"},  {"0", 10, "0"},    {"12", 11, "12"}, {"12", -1, "12"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountAfterKey(QString::fromUtf8(c.before), c.key), QString::fromUtf8(c.after)) << c.before << " " << c.key;
}

TEST(IncassationInput, SumsGetOneSeparatorBeforeTheirLastThreeDigits)
{
    EXPECT_EQ(SumText("100", "5"), "500");
    EXPECT_EQ(SumText("100", "10"), "1`000");
    EXPECT_EQ(SumText("5000", "9999"), "49995`000") << "one separator only";
    EXPECT_EQ(SumText("0", "7"), "0");
    EXPECT_EQ(SumText("abc", "1"), "#Ошибка");
    EXPECT_EQ(SumText("100", ""), "#Ошибка");
}

TEST(IncassationInput, CassetteValuesAreCheckedOneByOne)
{
    EXPECT_EQ(ReadValue("12"), 12);
    EXPECT_EQ(ReadValue(""), -1);
    EXPECT_EQ(ReadValue("1x"), -1);
    EXPECT_TRUE(ValidCassette(0, 0)) << "a reset of the cassette";
    EXPECT_FALSE(ValidCassette(0, 5)) << "notes without a nominal";
    EXPECT_TRUE(ValidCassette(100, 5));
    EXPECT_FALSE(ValidCassette(-1, 0));
    EXPECT_FALSE(ValidCassette(100, -1));
    EXPECT_FALSE(ValidCassette(70000, 1)) << "nominals are 16 bits";
    EXPECT_FALSE(ValidCassette(100, 65536));
}

TEST(IncassationReceipt, NamesEveryCollectionAndItsBookingOrItsFailure)
{
    Localizer().SetLanguageIndex(TLocalizer::Russian);
    Localizer().SetCurrency(QStringLiteral("руб."));
    TIncassationResult r;
    r.Cashbox = true;
    r.CashboxRecord.Time = ToDayCount(QDateTime(QDate(2026, 12, 24), QTime(10, 30, 0)));
    r.CashboxRecord.id = 12;
    r.CashboxRecord.BillCount = 37;
    r.CashboxRecord.BillSum = 12300;
    r.Upper = r.Lower = true;
    r.UpperRecord.id = -1;
    r.UpperRecord.DispNominal = 50;
    r.UpperRecord.DispLoaded = 40;
    r.UpperRecord.DispDispensed = 10;
    r.UpperRecord.DispRejected = 2;
    r.UpperRecord.DispRest = 28;
    r.UpperNominal = 100;
    r.UpperCount = 300;
    r.LowerRecord.id = 14;
    r.LowerNominal = 500;
    r.LowerCount = 200;

    const QStringList lines = Receipts::Incassation(r, 17);
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], "Извещение об инкассации");
    EXPECT_EQ(lines[1], "Терминал #17");
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Дата: "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("  Время: ")));
    const QStringList rest = lines.mid(3);
    const QStringList expected = {
        "Операция #12", "***** Купюроприемник *****", "Количество банкнот: 37 шт.", "Сумма: 12300 руб.",
        "***** Диспенсер банкнот *****",
    };
    EXPECT_EQ(rest.mid(0, expected.size()), expected);
    const QStringList upper = rest.mid(expected.size() + 1, 11);
    EXPECT_EQ(upper, (QStringList{"Ошибка при инкассации", "-- Статистика (кассета0)", "Номинал: 50 руб.",
                                  "Заложено: 40 шт.", "Выдано: 10 шт.", "Забраковано: 2 шт.", "Осталось: 28 шт.",
                                  "-- Инкассация (кассета0)", "Номинал: 100 руб.", "Количество банкнот: 300 шт.",
                                  "----------"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Операция #14")));
    EXPECT_EQ(lines.last(), "Количество банкнот: 200 шт.");
    EXPECT_EQ(lines.count(QStringLiteral("----------")), 1);

    // The reduced form's fixed labels; a cashbox alone has no dispenser part.
    Localizer().SetCurrency(QStringLiteral("EUR"));
    r.Upper = r.Lower = false;
    const QStringList fixed = Receipts::Incassation(r, 17, true);
    EXPECT_TRUE(fixed.contains(QStringLiteral("Сумма: 12300 руб.")));
    EXPECT_FALSE(fixed.contains(QStringLiteral("***** Диспенсер банкнот *****")));
    EXPECT_TRUE(Receipts::Incassation(r, 17).contains(QStringLiteral("Сумма: 12300 EUR")));
}
