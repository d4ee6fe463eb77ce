// Paying in and out on the form: the bill screen, the payout keypad with its
// results, the PIN payout by SMS, when payouts get blocked, and the receipts.
#include "MainFormFixture.h"

#include "ErrorHandling.h"
#include "EventWait.h"
#include "Localize.h"
#include "OfficeAnswers.h"
#include "DeviceInterfaces.h"
#include "TouchKeyboard.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

// Drives the form's payment pages by clicking their buttons, with the fixture supplying the
// server, the bank state and the devices. A typical test starts the form, logs a player in, opens
// a page, waits for the result text and then compares the labels with the bank's state, the
// dispenser and the messages the server received. Amounts on screen and in PaidAmount are whole
// roubles, while the bank's and the office's balances are in hundredths, so 1000 roubles is
// 100000. The options withDispenser and extraIni are set before StartForm.
class MoneyTest : public MainFormTest {
protected:
    /// The player reaches the login page as the menu's office button takes him there, and logs in.
    void PlayerIn()
    {
        form->actGoOffice->trigger();
        // An ASSERT in a void helper leaves only the helper, so the calling test runs on after
        // such a failure.
        ASSERT_EQ(form->PageName(), "Authorize");
        LogIn();
        ASSERT_TRUE(WaitPage(QStringLiteral("Office"))) << form->PageName().toStdString();
    }
    void PressPayOut(const QString &digits)
    {
        // The key index equals the digit, so the string may hold digits only: digitValue gives -1
        // for any other character.
        auto *pad = Find<TTouchKeyboard>(QStringLiteral("kbdPayOut"));
        for (const QChar c : digits)
            pad->KeyButton(c.digitValue())->click();
    }
    /// A kiosk with its dispenser loaded (and Ini's further options): the player
    /// asks the payout page for Digits and presses Payout.
    void AskPayOut(const QString &digits, const QString &ini = {})
    {
        withDispenser = true;
        extraIni = ini;
        StartForm();
        LoadCassettes();
        PlayerIn();
        Click(QStringLiteral("btnOfficePayOut"));
        PressPayOut(digits);
        Click(QStringLiteral("btnPayOutNext"));
    }
};

TEST_F(MoneyTest, TwoNotesPaidInAreCreditedAndShown)
{
    StartForm();
    PlayerIn();
    EXPECT_EQ(Text("lblHeaderText"), "Ваш баланс   1000   руб.");
    Shot(QStringLiteral("msOffice"));

    Click(QStringLiteral("btnOfficeBill"));
    ASSERT_EQ(form->PageName(), "BillAcceptor");
    EXPECT_EQ(Text("lblBillSum"), "0 руб.");
    // The sum on the page is a running total over the notes: 0, then 100, then 100 + 500 = 600.
    Stack(kNote100);
    EXPECT_EQ(Text("lblBillSum"), "100 руб.");
    // With money taken there is no way back: the player confirms.
    Click(QStringLiteral("btnBillBack"));
    EXPECT_EQ(form->PageName(), "BillAcceptor");
    EXPECT_EQ(form->Office()->Status(), ksBilling);
    Stack(kNote500);
    EXPECT_EQ(Text("lblBillSum"), "600 руб.");
    Shot(QStringLiteral("msBillAcceptor"));

    Click(QStringLiteral("btnBillNext"));
    EXPECT_EQ(WaitResult(), "Сумма 600 руб. зачислена на Ваш счет");
    // In hundredths: 100000 at the start plus 60000 for the two notes.
    EXPECT_EQ(bank->State().Balance, 160000);
    EXPECT_EQ(Text("lblHeaderText"), "Ваш баланс   1600   руб.");
    Shot(QStringLiteral("BillDeposited"));
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msOffice);
    EXPECT_TRUE(PdfText(dir.filePath("receipt.pdf")).contains("Принято: 600.00 руб.")) << "the payment's receipt";
}

TEST_F(MoneyTest, BackWithoutMoneyAndABankLimitOfNothing)
{
    StartForm();
    PlayerIn();
    Click(QStringLiteral("btnOfficeBill"));
    Click(QStringLiteral("btnBillBack"));
    EXPECT_EQ(form->CurrentScreen, msOffice);
    EXPECT_EQ(form->Office()->Status(), ksIdle);
    // Confirming nothing closes the payment at once and books nothing.
    Click(QStringLiteral("btnOfficeBill"));
    Click(QStringLiteral("btnBillNext"));
    EXPECT_EQ(form->CurrentScreen, msOffice);
    EXPECT_TRUE(OfficeAnswers::Sent(server, 55, 0).isEmpty());
}

TEST_F(MoneyTest, KeypadBuildsTheAmount)
{
    StartForm(false);
    form->ShowScreen(msDispenser);
    // Keys 0 to 9 append a digit, up to six of them, and a leading zero gives way to the next
    // digit. Key 10 erases the last digit and stops at 0, 11 clears, 12 adds 50 (123456 becomes
    // 123506), 13 adds 100 (5 becomes 105), and 14 leaves the amount alone.
    const struct {
        QList<int> keys;
        const char *shown;
    } cases[] = {
        {{0}, "0"},
        {{0, 0, 5}, "5"},
        {{1, 2, 3, 4, 5, 6, 7}, "123456"},
        {{1, 2, 3, 4, 5, 6, 7, 12}, "123506"},
        {{5, 13}, "105"},
        {{4, 2, 10}, "4"},
        {{4, 10, 10}, "0"},
        {{9, 9, 11}, "0"},
        {{7, 14}, "7"},
    };
    for (const auto &c : cases) {
        // Showing the screen again resets the amount; otherwise the keys of one case would be
        // appended to the result of the one before.
        form->ShowScreen(msDispenser);
        for (int key : c.keys)
            form->kbdPayOutKeyClick(key);
        EXPECT_EQ(Text("edtDispenserSum"), c.shown) << c.shown;
    }
    // Text set directly bypasses the keypad's own limits. PayOutAmount gives 0 for text that is
    // not wholly a number, not the leading 12, and also for a negative one; a good value comes
    // back in hundredths.
    Find<QLineEdit>("edtDispenserSum")->setText("12x");
    EXPECT_EQ(form->PayOutAmount(), 0);
    Find<QLineEdit>("edtDispenserSum")->setText("-5");
    EXPECT_EQ(form->PayOutAmount(), 0);
    Find<QLineEdit>("edtDispenserSum")->setText("250");
    EXPECT_EQ(form->PayOutAmount(), 25000);
}

TEST_F(MoneyTest, PayoutIsPermittedDispensedAndShown)
{
    withDispenser = true;
    StartForm();
    LoadCassettes();
    PlayerIn();
    Click(QStringLiteral("btnOfficePayOut"));
    ASSERT_EQ(form->PageName(), "Dispenser");
    PressPayOut(QStringLiteral("300"));
    EXPECT_EQ(Text("edtDispenserSum"), "300");
    Shot(QStringLiteral("msDispenser"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_EQ(WaitResult(), "Выплачено 300 руб.");
    // The dispenser counts in roubles, the balance below in hundredths: 100000 - 30000 = 70000.
    // The balance is waited for, not read at once, because the result page alone does not prove
    // that it has been updated.
    EXPECT_EQ(disp->PaidAmount(), 300);
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Balance() == 70000; }, 5000));
    EXPECT_EQ(Text("lblHeaderText"), "Ваш баланс   700   руб.");
    EXPECT_TRUE(Shown("btnMessageMenu"));
    Shot(QStringLiteral("PayoutDone"));
    const QString receipt = PdfText(dir.filePath("receipt.pdf"));
    EXPECT_TRUE(receipt.contains("Выдано: 300.00 руб.")) << receipt.toStdString();
}

TEST_F(MoneyTest, ShortPayoutShowsWhatWasPaidAndBlocksPayoutsOnce)
{
    withDispenser = true;
    // The first key has no section header of its own, so it must stay ahead of [Alerts]; placed
    // after a header it would belong to that section.
    extraIni = QStringLiteral("LockDispenserOnError=1\r\n[Alerts]\r\nAlertPhone=+79990001122\r\n"
                              "[Office]\r\nPinPayButtonVisibleFromDisp=1\r\n");
    StartForm();
    LoadCassettes();
    // The device holds fewer notes than the kiosk believes.
    disp->Cassettes[0].Notes = 2;
    PlayerIn();
    Click(QStringLiteral("btnOfficePayOut"));
    // Three notes of 100 are needed and the device has two, so 200 comes out and 100 remains owed.
    // The count was lowered after LoadCassettes, on the device only, which is why the kiosk still
    // tries.
    PressPayOut(QStringLiteral("300"));
    Click(QStringLiteral("btnPayOutNext"));
    const QString result = WaitResult();
    EXPECT_TRUE(result.startsWith("Выплачено 200 руб.\r\nОстаток, в размере 100 руб.")) << result.toStdString();
    EXPECT_EQ(disp->PaidAmount(), 200);
    EXPECT_TRUE(Shown("btnMessageCheck")) << "the rest can be taken as a payout code";
    Shot(QStringLiteral("PayoutPartial"));
    ASSERT_TRUE(WaitUntil([&] { return OfficeAnswers::Sent(server, 135, 1).size() == 1; }, 3000));
    EXPECT_NE(OfficeAnswers::Sent(server, 135, 1).first().Body.indexOf("Dispenser zablokirovan"), -1);
    EXPECT_TRUE(form->PayoutsBlocked);

    // From now on every payout of the run is refused at once, without a request.
    const int orders = OfficeAnswers::Sent(server, 56, 0).size();
    // The number of requests is taken before this second attempt, so an equal number afterwards
    // proves that the refusal was made by the kiosk itself.
    form->ShowScreen(msDispenser);
    PressPayOut(QStringLiteral("100"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_EQ(WaitResult(1000), "Невозможно осуществить выплату\nУстройство выдачи купюр заблокировано");
    // An absence can't be waited for: the event loop runs for a while so that a late request or
    // second alert would show up in the counts.
    PumpFor(300);
    EXPECT_EQ(OfficeAnswers::Sent(server, 56, 0).size(), orders);
    EXPECT_EQ(OfficeAnswers::Sent(server, 135, 1).size(), 1) << "one alert per run";
}

TEST_F(MoneyTest, RefusalByRuleNeitherAlertsNorBlocks)
{
    // 5000 is asked of a balance of 1000. Blocking on errors is switched on, so the test shows
    // that this refusal is not treated as a dispenser error.
    AskPayOut(QStringLiteral("5000"), QStringLiteral("LockDispenserOnError=1\r\n"));
    EXPECT_EQ(WaitResult(2000), "Невозможно осуществить выплату\nСумма выплаты превышает размер счета");
    Shot(QStringLiteral("PayoutRefused"));
    EXPECT_FALSE(form->PayoutsBlocked);
    PumpFor(300);
    EXPECT_TRUE(OfficeAnswers::Sent(server, 135, 1).isEmpty());

    // A second, affordable payout goes through, which proves more than the flag: the refusal left
    // the dispenser usable.
    form->ShowScreen(msDispenser);
    PressPayOut(QStringLiteral("100"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_EQ(WaitResult(), "Выплачено 100 руб.");
}

TEST_F(MoneyTest, AnAmountBelowTheSmallestNoteShowsTheSmallestNote)
{
    AskPayOut(QStringLiteral("50"), QStringLiteral("LockDispenserOnError=1\r\n"));
    // The expected text is built from the same localized template with 100 filled in, the smallest
    // note loaded, so a change of wording does not break the test.
    EXPECT_EQ(WaitResult(2000), FormatText(Localizer().KioskSection().DispenserMinAmount(), {100}));
    EXPECT_FALSE(form->PayoutsBlocked);
    EXPECT_EQ(disp->PaidAmount(), 0);
}

TEST_F(MoneyTest, ServerRefusalEndsTheWait)
{
    withDispenser = true;
    StartForm();
    LoadCassettes();
    // The refusal text has to be in the bank's state before the payout is asked for; the page then
    // shows the server's own words unchanged.
    bank->State().DenyPayText = QStringLiteral("Выплаты временно закрыты");
    PlayerIn();
    Click(QStringLiteral("btnOfficePayOut"));
    PressPayOut(QStringLiteral("100"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_EQ(WaitResult(), "Выплаты временно закрыты");
    EXPECT_TRUE(Shown("btnMessageBack"));
    EXPECT_EQ(disp->PaidAmount(), 0);
}

TEST_F(MoneyTest, PinPayoutSendsTheWholeBalanceByPhone)
{
    extraIni = QStringLiteral("[Office]\r\nPinPayButtonVisible=1\r\nSMSCenterPhone=+70000000001\r\n");
    StartForm();
    PlayerIn();
    Click(QStringLiteral("btnOfficeCheck"));
    ASSERT_EQ(form->PageName(), "RegisterPhone");
    EXPECT_EQ(Text("edtRegPhone"), "7 (___) ___ __ __");
    // Not every place filled: the button does nothing.
    auto *pad = Find<TTouchKeyboard>(QStringLiteral("kbdRegPhone"));
    // Nine digits for a mask with ten open places, the leading 7 being fixed. The tenth is pressed
    // further down, and the same button then works.
    for (const QChar c : QStringLiteral("916123456"))
        pad->KeyButton(c.digitValue())->click();
    Click(QStringLiteral("btnRegPhoneNext"));
    EXPECT_EQ(form->PageName(), "RegisterPhone");
    pad->KeyButton(7)->click();
    EXPECT_EQ(Text("edtRegPhone"), "7 (916) 123 45 67");
    Shot(QStringLiteral("msPinPayOutPhone"));
    Click(QStringLiteral("btnRegPhoneNext"));
    EXPECT_EQ(WaitResult(), "Возьмите чек");
    const auto sent = OfficeAnswers::Sent(server, 68, 0);
    ASSERT_EQ(sent.size(), 1);
    // The request carries the bare eleven digits, with the leading 7 but without the mask's
    // brackets and spaces.
    EXPECT_NE(sent.first().Body.indexOf("79161234567"), -1);
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msOffice);
    const QString receipt = PdfText(dir.filePath("receipt.pdf"));
    EXPECT_TRUE(receipt.contains("Номер чека: 123456789012")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Номер телефона: 79161234567")) << receipt.toStdString();
}

TEST_F(MoneyTest, OnlyADeviceFaultBlocksPayouts)
{
    withDispenser = true;
    extraIni = QStringLiteral("LockDispenserOnError=1\r\n");
    StartForm();
    PlayerIn();
    // Empty cassettes are no fault: the player is told, and payouts stay open.
    TCustomDispenser *d = form->Office()->Dispenser();
    // The arguments are cassette, nominal and count. A nominal with no notes means an empty
    // cassette, whereas the zero nominals set later make the dispenser count as not ready.
    d->SetCassette(0, 100, 0);
    d->SetCassette(1, 500, 0);
    Click(QStringLiteral("btnOfficePayOut"));
    PressPayOut(QStringLiteral("100"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_FALSE(WaitResult(2000).isEmpty());
    EXPECT_FALSE(form->PayoutsBlocked);
    // Leaves time for an unwanted alert to reach the server before its absence is checked.
    PumpFor(300);
    EXPECT_TRUE(OfficeAnswers::Sent(server, 135, 1).isEmpty());

    // A dispenser that is not ready is one: one alert, and payouts are blocked.
    d->SetCassette(0, 0, 0);
    d->SetCassette(1, 0, 0);
    form->ShowScreen(msDispenser);
    PressPayOut(QStringLiteral("100"));
    Click(QStringLiteral("btnPayOutNext"));
    EXPECT_EQ(WaitResult(2000), "Невозможно осуществить выплату\nУстройство выдачи купюр не готово");
    EXPECT_TRUE(form->PayoutsBlocked);
    // The list was empty before this attempt, so the single alert belongs to the device that was
    // not ready.
    EXPECT_TRUE(WaitUntil([&] { return OfficeAnswers::Sent(server, 135, 1).size() == 1; }, 3000));
}
