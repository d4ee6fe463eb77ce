// The reduced main form on real peers: the player's road from the main menu
// through the login, the server's balance answer and its check to the bill
// acceptor and the booked payment; the check refused or never sent; the idle
// time-out; the header when the terminal login is refused; an unhandled
// exception that leaves the program running with the money booked.
#include "MainFormFixture.h"

#include "DataBaseRecords.h"
#include "DeviceInterfaces.h"
#include "EventWait.h"
#include "KioskOfficeProbe.h"
#include "OfficeAnswers.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"
#include "UpdateFrame.h"
#include "RestorePasswordFrame.h"
#include "VariousUtils.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTimer>
#include <QtEndian>

namespace {

/// A group reply of the server (type 84) with no records: event 48.
QByteArray GroupReply(bool success, const QString &text = {})
{
    // The first byte is the result, the second the length of the text, and the text starts at the
    // third. For "abc" that is length 3 and the characters in bytes 2 to 4.
    QByteArray b(211 + 4, '\0');
    b[0] = char(success ? 1 : 0);
    // One byte per character, so the length byte counts characters too. Characters outside Latin-1
    // would be lost, so texts given here have to stay within it.
    const QByteArray ansi = text.toLatin1();
    b[1] = char(ansi.size());
    // Replaces as many bytes as it puts in, so the reply keeps its fixed size of 215 bytes
    // whatever the text.
    b.replace(2, ansi.size(), ansi);
    return b;
}

} // namespace

class AltPlayerTest : public AlternateFormTest {
protected:
    /// From the main menu through the login page with the account's login and password.
    void PlayerLogsIn(const QString &password = QStringLiteral("secret"))
    {
        // A failed ASSERT in a helper returns from the helper only, and the calling test goes on.
        // That is why the tests check the page or the result again after logging in.
        ASSERT_EQ(form->PageName(), "MainMenu");
        Click(QStringLiteral("btnByAccount"));
        ASSERT_EQ(form->PageName(), "ByAccount");
        ASSERT_EQ(form->CurrentScreen, asByAccount);
        LogIn(QStringLiteral("alice"), password);
    }
    /// The bill orders the server received (packet 55): user id and sum, by local order id.
    QMap<qint32, std::pair<qint32, qint32>> BillOrdersSent() const
    {
        // Keyed by the local order id, so an order that was sent twice counts once.
        QMap<qint32, std::pair<qint32, qint32>> orders;
        const auto i32 = [](const QByteArray &b, int at) {
            // Puts a little-endian number together: bytes 10 27 00 00 give 0x2710, 10000. The
            // quint8 casts keep bytes above 127 from turning negative, and the top byte is widened
            // to quint32 so that its shift cannot overflow an int.
            return qint32(quint8(b[at]) | quint8(b[at + 1]) << 8 | quint8(b[at + 2]) << 16 | quint32(quint8(b[at + 3])) << 24);
        };
        for (const auto &p : OfficeAnswers::Sent(server, 55, 0))
            orders[i32(p.Body, 0)] = {i32(p.Body, 4), i32(p.Body, 8)};
        return orders;
    }
};

TEST_F(AltPlayerTest, PlayerPaysTwoNotesInAndSeesThemCredited)
{
    StartForm();
    EXPECT_EQ(form->CurrentScreen, asMainMenu);
    EXPECT_FALSE(Shown("btnLogOut"));
    Shot(QStringLiteral("asMainMenu"));
    Click(QStringLiteral("btnByAccount"));
    Shot(QStringLiteral("asByAccount"));
    // Leaves the login page without logging in first, so the way back is covered before the real
    // login starts from the menu again.
    Click(QStringLiteral("btnLoginMenu"));
    ASSERT_EQ(form->PageName(), "MainMenu");

    PlayerLogsIn();
    // Login (34), balance (44), the server's check (48): the acceptor opens by itself.
    ASSERT_TRUE(WaitPage(QStringLiteral("BillAcceptor"), 10000)) << form->PageName().toStdString();
    EXPECT_EQ(form->CurrentScreen, asBillAcceptor);
    EXPECT_EQ(OfficeAnswers::Sent(server, 73, 0).size(), 1) << "the balance was asked for";
    EXPECT_EQ(form->AccountLogin, "alice");
    EXPECT_EQ(form->Office()->Status(), ksBilling);
    EXPECT_EQ(Text("lblBillSum"), "0 рублей");

    Stack(kNote100);
    EXPECT_EQ(Text("lblBillSum"), "100 рублей");
    // With money taken there is no way back: the player confirms.
    Click(QStringLiteral("btnBillBack"));
    EXPECT_EQ(form->PageName(), "BillAcceptor");
    Stack(kNote500);
    EXPECT_EQ(Text("lblBillSum"), "600 рублей");
    Shot(QStringLiteral("asBillAcceptor"));

    Click(QStringLiteral("btnBillNext"));
    EXPECT_EQ(WaitResult(), "Деньги зачислены на Ваш счет");
    EXPECT_TRUE(Shown("btnMessageMenu"));
    // Balances are in kopecks: the two notes are 600 roubles, 60000, on top of the 100000 the
    // account had before.
    EXPECT_EQ(bank->State().Balance, 160000);
    // The sum is handed over once it is booked; left standing, it could be counted into a later
    // payment.
    EXPECT_EQ(form->DepositedAmount, 0);
    Shot(QStringLiteral("asBillAcceptor-credited"));
    const QString receipt = PdfText(dir.filePath("receipt.pdf"));
    EXPECT_TRUE(receipt.contains("Извещение о приеме платежа")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Принято: 600 руб. 00 коп.")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Пользователь: alice")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Терминал #17")) << receipt.toStdString();

    // Nobody touches the kiosk: the idle time-out brings the main menu back and logs the player out.
    form->IdleWatch->SetTimeout(1);
    ASSERT_TRUE(WaitPage(QStringLiteral("MainMenu"), 5000));
    EXPECT_EQ(form->CurrentScreen, asMainMenu);
    EXPECT_FALSE(form->Office()->UserAuthorized());
    // The form is back at the menu before the packet has necessarily arrived, so the logout is
    // waited for on the server's side.
    ASSERT_TRUE(WaitUntil([&] { return !OfficeAnswers::Sent(server, 74, 0).isEmpty(); }, 5000)) << "the logout reached the server";
}

TEST_F(AltPlayerTest, RefusedCheckAndNoBankLimitKeepTheAcceptorShut)
{
    struct Case {
        const char *name;
        TTestPlayerBank::Account::TCheck check;
        qint64 bankBalance;
        const char *text;
    };
    const Case cases[] = {
        {"check refused", TTestPlayerBank::Account::TCheck::Refuse, 5000000, "Ошибка связи с сервером"},
        {"no bank limit", TTestPlayerBank::Account::TCheck::Pass, 0, "Устройство не может принять платеж"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the form is started in the first round, so the answers are already in place
        // when the player logs in.
        bank->State().BalanceCheck = c.check;
        bank->State().BankBalance = c.bankBalance;
        // The form is started in the first round only. The second case runs on the same one, so it
        // also shows that a refused player leaves it ready for the next.
        if (!form) {
            StartForm(false);
            ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksIdle; }, 10000));
            PumpFor(300);
        }
        // The bank limit comes with the terminal's record after each terminal login.
        TKioskOfficeProbe::Options(*form->Office()).ServerOptions.BankLimit = c.bankBalance;
        PlayerLogsIn();
        EXPECT_EQ(WaitResult(), c.text);
        // The state and the device are checked separately: an acceptor left enabled would take
        // notes although no payment is open.
        EXPECT_NE(form->Office()->Status(), ksBilling);
        EXPECT_FALSE(form->Office()->BillAcceptor()->GetEnabled());
        Click(QStringLiteral("btnMessageBack"));
        EXPECT_EQ(form->CurrentScreen, asMainMenu);
        EXPECT_FALSE(form->Office()->UserAuthorized());
    }
}

TEST_F(AltPlayerTest, RefusedBalanceAnswerIsShownWithTheWayBackToTheMenu)
{
    StartForm();
    // Takes the place of the server's own balance answer. The result byte stays 0, a refusal,
    // followed by the length of the text and the text itself. The request's correlation goes back
    // with it so that the form can match the answer to its question.
    server.Handlers[73] = [](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        QByteArray b(102, '\0');
        const QByteArray text = "no balance";
        b[1] = char(text.size());
        b.replace(2, text.size(), text);
        s.Send(73, b, r.Correlation, 1);
    };
    PlayerLogsIn();
    EXPECT_EQ(WaitResult(), "no balance");
    EXPECT_EQ(form->PendingCheck, 0) << "no check is waited for";
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, asMainMenu);
}

TEST_F(AltPlayerTest, BackOrConfirmWithoutNotesReturnsToTheMenu)
{
    StartForm();
    // Both buttons are tried on one form, so the second login also shows that the first round
    // ended its session completely.
    for (const char *button : {"btnBillBack", "btnBillNext"}) {
        SCOPED_TRACE(button);
        PlayerLogsIn();
        ASSERT_TRUE(WaitPage(QStringLiteral("BillAcceptor"), 10000));
        Click(QString::fromLatin1(button));
        EXPECT_EQ(form->CurrentScreen, asMainMenu);
        EXPECT_EQ(form->PageName(), "MainMenu") << "no message for a payment of nothing";
        // The kiosk must leave the billing state as well as the page, or the acceptor would stay
        // open behind the menu.
        EXPECT_EQ(form->Office()->Status(), ksIdle);
        EXPECT_FALSE(form->Office()->UserAuthorized());
    }
    EXPECT_TRUE(OfficeAnswers::Sent(server, 55, 0).isEmpty()) << "no order of nothing";
}

TEST_F(AltPlayerTest, CheckNeverSentLeavesTheWaitToTheIdleTimeOut)
{
    // The login and the balance are still answered; only the check that should follow them is left
    // out.
    bank->State().BalanceCheck = TTestPlayerBank::Account::TCheck::Never;
    StartForm();
    PlayerLogsIn();
    // Waits for the state and not for the page, because the message page is also used for results.
    ASSERT_TRUE(WaitUntil([&] { return form->PendingCheck == TfrmAlternate::CheckPending; }, 10000));
    EXPECT_EQ(form->PageName(), "Message");
    EXPECT_EQ(Text("lblMessage"), "Подождите. Проверка связи с сервером...");
    // Neither button is offered while the check is awaited, so the idle time-out is the player's
    // only way out.
    EXPECT_FALSE(Shown("btnMessageBack"));
    EXPECT_FALSE(Shown("btnMessageMenu"));

    form->IdleWatch->SetTimeout(1);
    ASSERT_TRUE(WaitPage(QStringLiteral("MainMenu"), 5000));
    EXPECT_FALSE(form->Office()->UserAuthorized());
    // Clearing the pending check is what makes a late answer harmless: the push below finds nobody
    // waiting for it.
    EXPECT_EQ(form->PendingCheck, 0);
    // A check that comes after the player has gone opens nothing.
    form->IdleWatch->SetTimeout(600);
    OfficeAnswers::Push(server, 84, GroupReply(true));
    // That something does not happen cannot be waited for as a condition, so the events simply run
    // for a while before the page is checked.
    PumpFor(500);
    EXPECT_EQ(form->PageName(), "MainMenu");
    EXPECT_EQ(form->Office()->Status(), ksIdle);
}

TEST_F(AltPlayerTest, WrongPasswordIsShownWithTheWayBackToTheMenu)
{
    StartForm();
    PlayerLogsIn(QStringLiteral("wrong"));
    EXPECT_EQ(WaitResult(), "wrong login or password");
    // The balance request depends on an accepted login, so a refused one must end the sequence
    // there.
    EXPECT_TRUE(OfficeAnswers::Sent(server, 73, 0).isEmpty()) << "no balance is asked for nobody";
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->PageName(), "MainMenu");
}

TEST_F(AltPlayerTest, RefusedTerminalLoginShowsTheFixedHeader)
{
    // Set before the form starts, so that its first terminal login is already refused.
    server.Login.Result = 0;
    server.Login.Text = QStringLiteral("terminal blocked");
    StartForm(false);
    ASSERT_TRUE(WaitUntil([&] { return Text("lblHeaderMessage") == "Киоск временно не работает"; }, 10000));
    // The server's reason goes to the system header, while the line meant for players keeps its
    // general text.
    EXPECT_EQ(Text("lblSystemHeader"), "terminal blocked");
    // The next ticks keep the fixed text; no refusal text is carried into the header.
    for (int i = 0; i < 3; ++i)
        form->tmrReconnectTimer();
    EXPECT_EQ(Text("lblHeaderMessage"), "Киоск временно не работает");
    EXPECT_FALSE(form->Cadence.Config().RunDeferredCommands);
}

TEST_F(AltPlayerTest, ExceptionLeavesTheMessagePageAndTheMoneyBooked)
{
    StartForm();
    PlayerLogsIn();
    ASSERT_TRUE(WaitPage(QStringLiteral("BillAcceptor"), 10000));
    Stack(kNote100);
    // The server takes its time to book the orders.
    server.Handlers[55] = [book = server.Handlers[55]](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        QTimer::singleShot(1000, &s, [&s, book, r] { book(s, r); });
    };

    // A second note is on its way to the cashbox when a handler throws.
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(kNote500); }, 5000));
    // The timing matters: the exception has to come while the note is being stacked, after it was
    // drawn in but before the form has counted it.
    ASSERT_TRUE(WaitUntil([&] { return sim.State() == 0x17; }, 5000)) << "the note never reached the stacker";
    // Thrown from the event loop, so it passes through the application's own handling. Thrown in
    // the test's body it would be caught by the test framework instead.
    QTimer::singleShot(0, form.get(), [] { throw std::runtime_error("boom in a timer"); });

    ASSERT_TRUE(WaitUntil([&] { return Text("lblMessage").startsWith("Приложение вызвало ошибку"); }, 5000));
    // The text names the type of the exception as well as its message.
    EXPECT_EQ(Text("lblMessage"), "Приложение вызвало ошибку std::runtime_error с сообщением \"boom in a timer\"");
    EXPECT_FALSE(form->Office()->UserAuthorized()) << "the player is logged out";
    EXPECT_TRUE(Shown("btnMessageBack"));
    EXPECT_FALSE(Shown("btnMessageMenu"));
    Shot(QStringLiteral("asBillAcceptor-exception"));
    bool logged = false;
    for (const QString &line : LogLines())
        logged = logged || line.contains("boom in a timer");
    EXPECT_TRUE(logged);

    // Both notes are the player's: the one of the closed payment and the one stacked meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return BillOrdersSent().size() == 2; }, 5000));
    qint32 sum = 0;
    for (const auto &[user, summ] : BillOrdersSent()) {
        // Both must carry the player's id although he is already logged out when the second note
        // is counted.
        EXPECT_EQ(user, 42);
        sum += summ;
    }
    // 10000 for the first note and 50000 for the second, in kopecks.
    EXPECT_EQ(sum, 60000);
    // The orders counted above were only received; with the delayed handler they are booked about
    // a second later, so the balance needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return bank->State().Balance == 160000; }, 5000)) << "both reached the server";
    // The program goes on: the payment the error closed is shown booked.
    EXPECT_EQ(WaitResult(), "Деньги зачислены на Ваш счет");
    EXPECT_NE(form->Office(), nullptr);
    EXPECT_EQ(restarts, 0);
    Click(QStringLiteral("btnMessageMenu"));
    EXPECT_EQ(form->CurrentScreen, asMainMenu);
}

class AltOperatorTest : public AlternateFormTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the answers to collections are in place before a
        // test starts the form.
        AlternateFormTest::SetUp();
        AcknowledgeCollections();
    }
    /// The operator types the kiosk's system login on the player's login page.
    void EnterSystemMenu()
    {
        // The credentials must be stored before they are typed, since the login page compares the
        // entry with them. The screen is checked straight after the login with no wait, because no
        // server answer is involved.
        SetSystemLogin();
        Click(QStringLiteral("btnByAccount"));
        LogIn(QStringLiteral("operator"), QStringLiteral("s3cret"));
        ASSERT_EQ(form->CurrentScreen, asSystemMenu);
        ASSERT_EQ(form->PageName(), "SystemMenu");
    }
};

TEST_F(AltOperatorTest, OperatorCollectsTheCashboxAndPrintsTheReceipt)
{
    StartForm();
    // A reference to the kiosk's live counters, not a copy, so the checks further down see what
    // the form changes in them.
    TBillStat &stat = FillCashbox(37, 12300);
    EnterSystemMenu();
    EXPECT_TRUE(form->ServiceSession);
    EXPECT_TRUE(OfficeAnswers::Sent(server, 54, 0).isEmpty()) << "the system login never goes to the server";
    // The first two lines are the note count and the sum put in above. The collection sets both to
    // 0 and leaves the other two as they are.
    EXPECT_EQ(Text("lblBillStat"), "37\n12300\n200\n0");
    EXPECT_EQ(Find("grbDispenser"), nullptr) << "this form has no dispenser";
    EXPECT_EQ(Find("btnGoUnlockWindows"), nullptr);
    EXPECT_TRUE(Shown("btnLogOut"));
    Shot(QStringLiteral("asSystemMenu"));

    Click(QStringLiteral("btnBillIncassation"));
    EXPECT_EQ(Notice(), "Вы действительно хотите провести\nинкассацию (обнуление) купюроприемника?");
    // The message page's one button has two roles: here it confirms the question and starts the
    // collection, and on the notice that follows it only closes the page.
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(Notice(), "Инкассация купюроприемника выполнена");
    EXPECT_EQ(stat.Count, 0);
    ASSERT_TRUE(WaitUntil([&] { return !collections.isEmpty(); }, 5000));
    // The report starts with the id of the collection's row as a little-endian number, which links
    // the server's packet to the local record and the receipt.
    const qint32 id = qFromLittleEndian<qint32>(collections.first().constData());
    // A row counts as unreported until the server's acknowledgement has been handled, which
    // happens some time after the packet was received.
    EXPECT_TRUE(WaitUntil([&] { return !Unreported(id); }, 5000)) << "the acknowledgement never settled the row";
    ExpectCashboxReceipt(id, 37, 12300);
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(Text("lblBillStat"), "0\n0\n200\n0");

    // The limits through the bill-options frame.
    Click(QStringLiteral("btnGoBillIncassation"));
    ASSERT_EQ(form->CurrentScreen, asBillOptions);
    Shot(QStringLiteral("asBillOptions"));
    PressDigits(QStringLiteral("kbdBillLimit"), QStringLiteral("300"));
    Click(QStringLiteral("btn2"));
    PumpFor(50);
    EXPECT_EQ(Notice(), "Настройки сохранены");
    // The new limit is checked in the counters themselves, as the notice alone would not show that
    // it was stored.
    EXPECT_EQ(stat.MaxCount, 300);
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, asSystemMenu);

    // The printer test asks first, then prints the terminal's number.
    Click(QStringLiteral("AdvSmoothButton7"));
    EXPECT_TRUE(Notice().startsWith(QStringLiteral("Обнаружен принтер "))) << Notice().toStdString();
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->PageName(), "SystemMenu");
    // Printed only after the question was confirmed by the click above.
    EXPECT_TRUE(Receipt().contains(QStringLiteral("Тест принтера")));

    // Back to the main menu: the session ends.
    Click(QStringLiteral("btnLogOut"));
    EXPECT_EQ(form->CurrentScreen, asMainMenu);
    EXPECT_FALSE(form->ServiceSession);
    EXPECT_FALSE(Shown("btnLogOut"));
}

TEST_F(AltOperatorTest, WithoutTheServerTheOperatorStillChangesThePassword)
{
    StartForm();
    // Refused only after the form has started, so this covers a link that is lost, not one that
    // never came up.
    server.SetRefusing(true);
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksOffline; }, 5000));
    EnterSystemMenu();

    Click(QStringLiteral("btnGoOptions"));
    ASSERT_EQ(form->PageName(), "SystemOptions");
    EXPECT_EQ(form->CurrentScreen, asSystemMenu) << "the page is reached without a screen of its own";
    EXPECT_EQ(Find("edtCLOld"), nullptr) << "no login change on this form";
    Shot(QStringLiteral("asSystemMenu-SystemOptions"));
    // The old password must be the one stored for the operator, and the new one is typed twice
    // alike; the change depends on both.
    Find<QLineEdit>("edtCPOld")->setText(QStringLiteral("s3cret"));
    Find<QLineEdit>("edtCPNew")->setText(QStringLiteral("n3wpass"));
    Find<QLineEdit>("edtCPConf")->setText(QStringLiteral("n3wpass"));
    Click(QStringLiteral("btnChangeSystemPass"));
    EXPECT_EQ(Notice(), "Пароль изменен");
    // Asks the login check itself, so it proves that the new password works and not just that a
    // notice appeared.
    EXPECT_TRUE(form->Office()->CheckSystemCredentials(QStringLiteral("operator"), QStringLiteral("n3wpass")));
    Click(QStringLiteral("btnMessageBack"));

    // The reconnect tick and its failed attempts leave the operator where he is, still logged in.
    for (int i = 0; i < 12; ++i)
        form->tmrReconnectTimer();
    PumpFor(500);
    EXPECT_EQ(form->PageName(), "SystemMenu");
    EXPECT_TRUE(form->ServiceSession);
    EXPECT_TRUE(Shown("btnLogOut"));

    Click(QStringLiteral("btnGoSelfRegister"));
    ASSERT_EQ(form->PageName(), "KioskRegister");
    Shot(QStringLiteral("asSystemMenu-KioskRegister"));
    Find<QLineEdit>("edtSlfRegLogin")->setText(QStringLiteral("admin"));
    Click(QStringLiteral("btnKioskRegister"));
    // Registering needs the server, unlike the password change above, so here the operator is told
    // that there is no link.
    EXPECT_EQ(Notice(), "Нет связи с сервером");
}

TEST_F(AltPlayerTest, ForgottenPasswordFrameGoesBackOrSaysTheServiceIsUnavailable)
{
    StartForm();
    Click(QStringLiteral("btnByAccount"));
    // The language key of the login page switches the text keyboards, the frame's too.
    auto *auth = Find<TTouchKeyboard>("kbdAuth");
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->Tag(), TRusEngKeyLayout::EnglishTag);
    // One press on the login page's keyboard must switch all three; the other two are checked
    // although they were not touched.
    auth->KeyButton(53)->click();
    PumpFor(20);
    EXPECT_EQ(auth->Tag(), TRusEngKeyLayout::RussianTag);
    EXPECT_EQ(Find<TTouchKeyboard>("kbdSelfRegister")->Tag(), TRusEngKeyLayout::RussianTag);
    EXPECT_EQ(form->frmRestorePassword->kbdRestorePass->Tag(), TRusEngKeyLayout::RussianTag);
    Find<QLineEdit>("edtAuthLogin")->setText(QStringLiteral("alice"));
    Click(QStringLiteral("btnRestorePassword"));
    ASSERT_EQ(form->CurrentScreen, asRestorePassword);
    EXPECT_EQ(form->PageName(), "Frames");
    EXPECT_EQ(form->frmRestorePassword->edtAuthLogin->text(), "alice") << "the frame's field takes the login typed";
    Shot(QStringLiteral("asRestorePassword"));
    Click(QStringLiteral("btnCancel"));
    PumpFor(50);
    // Cancel goes back to the login page the player came from, not to the main menu.
    EXPECT_EQ(form->CurrentScreen, asByAccount);

    Click(QStringLiteral("btnRestorePassword"));
    Click(QStringLiteral("btnRestore"));
    PumpFor(50);
    EXPECT_EQ(Notice(), "Восстановление пароля временно недоступно");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, asByAccount);
}

TEST_F(AltPlayerTest, WatchdogNeverRebootsWhateverTheSetting)
{
    // Has to be set before the form starts, because the INI file is read then.
    extraIni = QStringLiteral("RebootTimeInterval=5\r\n");
    StartForm();
    // With both timers stopped only the calls below count as ticks; a real one in between would
    // spoil the count of signals.
    form->tmrWatchDog->stop();
    form->tmrReconnect->stop();
    auto event = plat.namedEvents.value("evntWatchDogKiosk");
    ASSERT_TRUE(event);
    QDateTime now = QDateTime::currentDateTime();
    // Replaces the form's clock with the local variable, so moving the variable forward makes
    // hours pass at once.
    form->Now = [&] { return now; };
    server.SetRefusing(true);
    ASSERT_TRUE(WaitUntil([&] { return !form->Office()->IsConnected(); }, 5000));
    // Ticks during the start may already have signalled the event, so only the difference from
    // here on is compared.
    const int sets = event->setCount;
    for (const int minutes : {5, 60, 600}) {
        // The steps add up: the form sees 5, then 65, then 665 minutes without a server, all at or
        // beyond the setting of 5.
        now = now.addSecs(minutes * 60);
        form->tmrWatchDogTimer();
    }
    EXPECT_EQ(event->setCount, sets + 3) << "signalled at every tick";
    EXPECT_EQ(plat.rebootRequests, 0);
}

TEST_F(AltPlayerTest, ServerMessagesAndTheUpdateScreen)
{
    StartForm();
    // A message the server pushes (type 37, its text and code -1): shown with the way back to the menu.
    QByteArray push(1004, '\0');
    // The text fills the start of a 1000-byte field and the zeros behind it end it; the code
    // follows in the last four bytes.
    push.replace(0, 5, "hello");
    qToLittleEndian<qint32>(-1, push.data() + 1000);
    // The message arrives on the login page, yet its button leads to the main menu and not back to
    // that page.
    Click(QStringLiteral("btnByAccount"));
    OfficeAnswers::Push(server, 37, push);
    EXPECT_EQ(WaitResult(), "hello");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, asMainMenu);

    // The self-update screen is reached by nothing but its value; without an
    // address it ends at once with its own text, and the link is left alone there.
    form->frmUpdate->UpdateURL.clear();
    form->ShowScreen(asUpdate);
    EXPECT_EQ(form->CurrentScreen, asUpdate);
    Shot(QStringLiteral("asUpdate"));
    // A marker: had the header been empty already, the check below would pass even if the tick did
    // nothing.
    form->lblHeaderMessage->setText(QStringLiteral("x"));
    form->tmrReconnectTimer();
    EXPECT_EQ(Text("lblHeaderMessage"), "");
    // The frame reports its end through the event loop, so the message page appears only after
    // events have run.
    PumpFor(100);
    EXPECT_EQ(form->PageName(), "Message");
    EXPECT_EQ(Text("lblMessage"), form->frmUpdate->ResultText);
    EXPECT_TRUE(Shown("btnMessageMenu"));
    EXPECT_TRUE(form->isVisible()) << "only a finished update ends the program";
}

TEST_F(AltPlayerTest, PayOrderReceiptOnlyForAPaidOrder)
{
    StartForm();
    form->AccountLogin = QStringLiteral("alice");
    TLocalPayOrder order;
    // The two ids differ, and so do the two sums, so that a receipt with swapped fields fails.
    // Sums are in kopecks: 50000 prints as 500 руб. 00 коп.
    order.ID = 7;
    order.GlobalOrderID = 901;
    order.QuerySumm = 50000;
    order.PayedSumm = 40000;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    for (const quint8 state : {posOpen, posAllowed, posPaid, posConfirmed, posDeclined, posFailed}) {
        // Removes the receipt of the state before; without this, a file left from posPaid would
        // look like one printed for posConfirmed or posDeclined.
        QFile::remove(pdf);
        order.State = state;
        form->OfficePayOrder(order);
        const bool paid = state == posPaid || state == posConfirmed;
        // The receipt must exist when the call returns, as there is no wait. The state alone
        // decides: PayedSumm is 40000 throughout, yet only the paid and the confirmed order print.
        ASSERT_EQ(QFile::exists(pdf), paid) << int(state);
        if (!paid)
            continue;
        const QString receipt = Receipt();
        for (const char *line : {"Извещение о выплате средств", "Терминал #17", "Ордер #7", "Операция #901",
                                 "Запрошено: 500 руб. 00 коп.", "Выдано: 400 руб. 00 коп.", "Аккаунт: alice"})
            EXPECT_TRUE(receipt.contains(QString::fromUtf8(line))) << line << "\n" << receipt.toStdString();
    }
}
