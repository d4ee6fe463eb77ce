// Player and service login, the auto-login of a kiosk kept on one account,
// logout, registration by phone and by login, PIN codes, password restore.
#include "MainFormFixture.h"

#include "DeviceInterfaces.h"
#include "EventWait.h"
#include "KioskOfficeProbe.h"
#include "ServicePassword.h"
#include "OfficeAnswers.h"
#include "TextCodec.h"
#include "TouchKeyboard.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include <sys/stat.h>

// Adds two helpers to the full-form fixture: one presses the phone pad by key index, the other
// decodes the login names the test server has received.
class LoginTest : public MainFormTest {
protected:
    // Takes digits, 'C' and '<' only. A digit is its own key index, C is key 10 and < is key 11,
    // so "<<C95" presses keys 11, 11, 10, 9, 5. Any other character gives digitValue() -1, which
    // is no key.
    void PressPhone(const QString &keys)
    {
        auto *pad = Find<TTouchKeyboard>(QStringLiteral("kbdRegPhone"));
        for (const QChar c : keys)
            pad->KeyButton(c == u'C' ? 10 : c == u'<' ? 11 : c.digitValue())->click();
    }
    // The list grows over the whole test, because the server keeps what it received. A test that
    // logs in repeatedly therefore expects sizes 1, 2, 3 and not one entry per attempt.
    QList<QString> LoginsSent()
    {
        QList<QString> logins;
        // The login is a short string at the start of the body: one length byte and up to 45
        // characters, 46 bytes together. The body must be at least that long for sliced().
        for (const auto &p : OfficeAnswers::Sent(server, 54, 0))
            logins << TextCodec::FromShortString(QByteArrayView(p.Body).sliced(0, 46), 45);
        return logins;
    }
};

TEST_F(LoginTest, RegistrationByPhoneFillsTheMaskAndSendsEveryDigit)
{
    StartForm();
    form->ShowScreen(msAuthorize);
    Shot(QStringLiteral("msAuthorize"));
    // The login page's register button leads straight to registration by phone.
    Click(QStringLiteral("btnLoginRegister"));
    // Fatal, since the key presses below need the phone page in front.
    ASSERT_EQ(form->CurrentScreen, msRegisterPhone);
    PressPhone(QStringLiteral("91612"));
    EXPECT_EQ(Text("edtRegPhone"), "7 (916) 12_ __ __");
    // Two steps back leave 916, then C empties the entry, so 95 lands in the first two places and
    // not behind older digits.
    PressPhone(QStringLiteral("<<C95"));
    EXPECT_EQ(Text("edtRegPhone"), "7 (95_) ___ __ __");
    // Nine digits for ten places: the entry is one short, so Next must answer with the refusal.
    PressPhone(QStringLiteral("C916123456"));
    Click(QStringLiteral("btnRegPhoneNext"));
    EXPECT_EQ(Text("lblMessage"), "Неверный номер телефона");
    EXPECT_TRUE(Shown("btnMessageBack"));
    EXPECT_TRUE(Shown("btnMessageMenu"));
    Click(QStringLiteral("btnMessageBack"));
    ASSERT_EQ(form->CurrentScreen, msRegisterPhone);
    EXPECT_EQ(Text("edtRegPhone"), "7 (___) ___ __ __") << "a fresh entry";
    // Digits beyond the mask's places are not taken.
    PressPhone(QStringLiteral("916123456789"));
    EXPECT_EQ(Text("edtRegPhone"), "7 (916) 123 45 67");
    Shot(QStringLiteral("msRegisterPhone"));
    Click(QStringLiteral("btnRegPhoneNext"));
    EXPECT_EQ(WaitResult(), "registered");
    ASSERT_EQ(bank->Registrations.size(), 1);
    const QByteArray request = bank->Registrations.first();
    // The mask's leading 7 is sent along with the ten typed digits, which makes eleven, without
    // brackets or spaces.
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(request).sliced(0, 46), 45), "79161234567");
    // This byte differs by the kind of registration: 3 for one by phone, 0 for one by login, as
    // the next test expects.
    EXPECT_EQ(quint8(request[103]), 3);

    // A refusal is shown with the way back to the entry.
    bank->State().RegisterOk = false;
    bank->State().RegisterText = QStringLiteral("Номер уже зарегистрирован");
    form->ShowScreen(msRegisterPhone);
    // A complete number again, so the form's own check passes and the refusal can only be the
    // bank's text.
    PressPhone(QStringLiteral("9161234567"));
    Click(QStringLiteral("btnRegPhoneNext"));
    EXPECT_EQ(WaitResult(), "Номер уже зарегистрирован");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msRegisterPhone);
}

TEST_F(LoginTest, RegistrationByLoginChecksWhatWasTyped)
{
    StartForm();
    // Each row fails one check: "ab" has two characters where three are needed, the second has no
    // address, "a@bc" lacks the dot and "ab.c" lacks the @.
    const struct {
        const char *login, *mail, *refusal;
    } cases[] = {
        {"ab", "a@b.c", "Минимальная длина логина 3 символа"},
        {"abc", "", "Необходимо ввести адрес электронной почты"},
        {"abc", "a@bc", "Некоррекный E-Mail"},
        {"abc", "ab.c", "Некоррекный E-Mail"},
    };
    for (const auto &c : cases) {
        // The page is opened anew for each row, because the refusal before it left the notice page
        // in front.
        form->ShowScreen(msRegisterLogin);
        Find<QLineEdit>("edtRegLogin")->setText(c.login);
        Find<QLineEdit>("edtRegMail")->setText(c.mail);
        Click(QStringLiteral("btnRegLogin"));
        EXPECT_EQ(Text("lblMessage"), c.refusal) << c.login << " " << c.mail;
        // The form refuses these by itself; no request may reach the bank.
        EXPECT_TRUE(bank->Registrations.isEmpty());
    }
    form->ShowScreen(msRegisterLogin);
    Shot(QStringLiteral("msRegisterLogin"));
    Find<QLineEdit>("edtRegLogin")->setText("newbie");
    Find<QLineEdit>("edtRegMail")->setText("newbie@example.org");
    Click(QStringLiteral("btnRegLogin"));
    EXPECT_EQ(WaitResult(), "registered");
    ASSERT_EQ(bank->Registrations.size(), 1);
    // The mail address is the second short string of the request, at bytes 46 to 91, right behind
    // the login.
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(bank->Registrations.first()).sliced(46, 46), 45),
              "newbie@example.org");
    EXPECT_EQ(quint8(bank->Registrations.first()[103]), 0);
}

TEST_F(LoginTest, OperatorLogsInWithTheCashboxRemoved)
{
    StartForm();
    // Has to follow StartForm, as it writes into the options of the running office.
    SetSystemLogin();
    // With the cashbox in place the system login is a player login like any other.
    form->ShowScreen(msAuthorize);
    LogIn(QStringLiteral("operator"), QStringLiteral("s3cret"));
    EXPECT_EQ(WaitResult(), "wrong login or password");
    EXPECT_EQ(LoginsSent(), QList<QString>{"operator"});

    sim.SetCassetteOut(true);
    // The form learns of the removed cassette only when its bill acceptor reports it. Without this
    // wait the next login could still be judged with the cashbox in place.
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->BillAcceptor()->GetCassetteRemoved(); }, 5000));
    // A wrong system password falls through to the player login.
    form->ShowScreen(msAuthorize);
    LogIn(QStringLiteral("operator"), QStringLiteral("wrong"));
    EXPECT_EQ(WaitResult(), "wrong login or password");
    // The second request shows that the failed system login was passed on to the server.
    EXPECT_EQ(LoginsSent().size(), 2);
    EXPECT_FALSE(form->ServiceSession);

    // The login in any letter case, the password only as stored.
    form->ShowScreen(msAuthorize);
    // The edits are filled directly, because LogIn presses keys by caption without regard to
    // letter case: "OPERATOR" would press the same keys as "operator".
    Find<QLineEdit>("edtAuthLogin")->setText("OPERATOR");
    Find<QLineEdit>("edtAuthPassword")->setText("S3CRET");
    Click(QStringLiteral("btnLoginEnter"));
    EXPECT_EQ(WaitResult(), "wrong login or password");
    form->ShowScreen(msAuthorize);
    Find<QLineEdit>("edtAuthLogin")->setText("OPERATOR");
    Find<QLineEdit>("edtAuthPassword")->setText("s3cret");
    Click(QStringLiteral("btnLoginEnter"));
    // Checked right after the click, with no wait: the system login is decided in the kiosk and
    // needs no answer from the server.
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    EXPECT_TRUE(form->ServiceSession);
    // The name is kept as typed, not as stored in the options.
    EXPECT_EQ(form->ServiceLogin, "OPERATOR");
    EXPECT_TRUE(Shown("btnLogOut"));
    EXPECT_EQ(Text("edtAuthPassword"), "") << "the password does not stay behind";
    // The three are the login with the cashbox in place, the wrong password and the password in
    // capitals.
    EXPECT_EQ(LoginsSent().size(), 3) << "nothing more went to the server";
    Shot(QStringLiteral("msSystemMenu"));

    Click(QStringLiteral("btnLogOut"));
    EXPECT_EQ(form->CurrentScreen, msHome);
    EXPECT_FALSE(form->ServiceSession);
    EXPECT_FALSE(Shown("btnLogOut"));
}

TEST_F(LoginTest, ShiftOpensTheServiceLoginToo)
{
    StartForm();
    SetSystemLogin();
    // Stands in for the keyboard state, with 1 for a held Shift. The cashbox stays in place here,
    // so Shift alone must open the service login.
    form->ModifierSource = [] { return 1; };
    form->ShowScreen(msAuthorize);
    LogIn(QStringLiteral("operator"), QStringLiteral("s3cret"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
}

TEST_F(LoginTest, OfflineLoginSaysThereIsNoLink)
{
    StartForm();
    server.CloseMain();
    // The form must have noticed the closed connection before the login, otherwise it would take
    // the link for a working one.
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksOffline; }, 5000));
    form->ShowScreen(msAuthorize);
    LogIn();
    // Read without waiting, since no server answer can come; the notice must be there once the
    // button is clicked.
    EXPECT_EQ(Text("lblMessage"), "Отсутствует связь с сервером");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msAuthorize);
}

TEST_F(LoginTest, LogoutEndsThePlayersSessionAtTheServer)
{
    StartForm();
    form->ShowScreen(msAuthorize);
    LogIn();
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    EXPECT_TRUE(Shown("btnLogOut"));
    Click(QStringLiteral("btnLogOut"));
    EXPECT_EQ(form->CurrentScreen, msHome);
    EXPECT_FALSE(form->Office()->UserAuthorized());
    EXPECT_FALSE(Shown("lblHeaderText"));
    // The form is back at the home page at once, while the logout request reaches the server a
    // little later, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return !OfficeAnswers::Sent(server, 74, 0).isEmpty(); }, 3000));
}

TEST_F(LoginTest, RememberKeepsWhatWasTyped)
{
    StartForm();
    EXPECT_FALSE(Find<QAbstractButton>("btnSaveLoginPass")->isChecked()) << "off after creation";
    form->ShowScreen(msAuthorize);
    Find<QLineEdit>("edtAuthLogin")->setText("alice");
    Find<QLineEdit>("edtAuthPassword")->setText("typed");
    // Showing the page again empties both edits while the button is off; the second half repeats
    // the same steps with it on.
    form->ShowScreen(msAuthorize);
    EXPECT_EQ(Text("edtAuthLogin"), "");
    Click(QStringLiteral("btnSaveLoginPass"));
    EXPECT_TRUE(Find<QAbstractButton>("btnSaveLoginPass")->isChecked());
    Find<QLineEdit>("edtAuthLogin")->setText("alice");
    Find<QLineEdit>("edtAuthPassword")->setText("typed");
    form->ShowScreen(msAuthorize);
    EXPECT_EQ(Text("edtAuthLogin"), "alice");
    EXPECT_EQ(Text("edtAuthPassword"), "typed");
}

TEST_F(LoginTest, AutoLoginLogsTheAccountInAndKeepsItsPasswordPrivate)
{
    extraIni = QStringLiteral("[AutoLogin]\r\nActive=1\r\nLogin=alice\r\nPassword=secret\r\n");
    // Written here and not left to StartForm, so that the file mode can be changed before the
    // kiosk reads it. StartForm keeps a file that already exists.
    WriteIni(extraIni);
    // Starts out readable by everyone, so the 0600 found below can only come from the kiosk
    // itself.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("tervane.ini")).constData(), 0644), 0);
    StartForm();
    // The terminal record after the terminal login asks for the auto-login.
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->UserAuthorized(); }, 5000));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    // Exactly one login, although nobody touched the form.
    EXPECT_EQ(LoginsSent(), QList<QString>{"alice"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("tervane.ini")).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The login page would appear: the account logs in again instead.
    form->ShowScreen(msAuthorize);
    EXPECT_EQ(form->PageName(), "Office");
    // Holding Shift shows the page, for the operator.
    form->ModifierSource = [] { return 1; };
    form->ShowScreen(msAuthorize);
    EXPECT_EQ(form->PageName(), "Authorize");
    for (const QString &line : LogLines())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
}

TEST_F(LoginTest, AutoLoginWithoutPasswordOnlySaysSo)
{
    extraIni = QStringLiteral("[AutoLogin]\r\nActive=1\r\nLogin=alice\r\n");
    StartForm();
    // Gives the attempt that follows the terminal record time to run, so that the explicit call
    // below is the second one.
    PumpFor(300);
    const QString page = form->PageName();
    form->AutoLogin();
    EXPECT_EQ(form->PageName(), page);
    int lines = 0;
    // Each matching line adds 1, the others 0.
    for (const QString &line : LogLines())
        lines += line.contains("Не заполнен параметр \"Password\" секции \"AutoLogin\"");
    EXPECT_EQ(lines, 2) << "one line per attempt: after the terminal record and now";
    EXPECT_TRUE(LoginsSent().isEmpty());
}

TEST_F(LoginTest, NewPinCodeIsShownPrintedAndUsedAsTheLogin)
{
    // A line without a section header, so WriteIni puts it among the keys of section Options.
    extraIni = QStringLiteral("AllowUserPinCodes=1\r\n");
    StartForm();
    // The bank now knows its player by the new PIN code with an empty password. The login further
    // down can therefore succeed only if the form uses the PIN code it was given.
    bank->State().Login = bank->State().NewPinCode;
    bank->State().Password.clear();
    form->ShowScreen(msAuthorize);
    EXPECT_TRUE(Shown("btnPinCodeRegister"));
    // With PIN codes allowed, their button takes the place of the ordinary register button.
    EXPECT_FALSE(Shown("btnLoginRegister"));
    Click(QStringLiteral("btnPinCodeRegister"));
    ASSERT_EQ(form->CurrentScreen, msRegisterPinCode);
    Shot(QStringLiteral("msRegisterPinCode"));
    Click(QStringLiteral("btnRegPinCodeNext"));
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->UserAuthorized(); }, 5000));
    EXPECT_EQ(LoginsSent(), QList<QString>{"8800555"});
    EXPECT_TRUE(WaitPage(QStringLiteral("Office")));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {dir.filePath("receipt.pdf"), QStringLiteral("-")});
    // Also false when pdftotext cannot be started, which ends the test here.
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString receipt = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(receipt.contains("Пин-код: 8800555")) << receipt.toStdString();
}

TEST_F(LoginTest, PinCodeRefusalLeadsBackToItsPage)
{
    extraIni = QStringLiteral("AllowUserPinCodes=1\r\n");
    StartForm();
    bank->State().PinCodeOk = false;
    bank->State().PinCodeText = QStringLiteral("Лимит пин-кодов исчерпан");
    // The page is opened directly; the way to it through the login page is covered by the test
    // before.
    form->ShowScreen(msRegisterPinCode);
    Click(QStringLiteral("btnRegPinCodeNext"));
    EXPECT_EQ(WaitResult(), "Лимит пин-кодов исчерпан");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msRegisterPinCode);
}

TEST_F(LoginTest, PasswordRestoreAnswersAtOnce)
{
    StartForm();
    form->ShowScreen(msAuthorize);
    Find<QLineEdit>("edtAuthLogin")->setText("alice");
    form->actGoRestorePassword->trigger();
    ASSERT_EQ(form->CurrentScreen, msRestorePassword);
    // The login page and the restore frame both have an edit of this name, and Find prefers the
    // one outside a frame. The loop picks the one inside, where the login typed before must
    // reappear.
    auto *restore = Find<QLineEdit>("edtAuthLogin");
    for (QLineEdit *e : form->findChildren<QLineEdit *>("edtAuthLogin"))
        if (InsideFrame(e))
            restore = e;
    EXPECT_EQ(restore->text(), "alice");
    Shot(QStringLiteral("msRestorePassword"));
    // Searched within the frame, so that a button of the same name elsewhere on the form is not
    // clicked instead.
    form->findChild<QWidget *>("frmRestorePassword")->findChild<QAbstractButton *>("btnCancel")->click();
    // The page may change only after the click has returned, so both buttons of the frame are
    // followed by a wait.
    EXPECT_TRUE(WaitUntil([&] { return form->CurrentScreen == msAuthorize; }, 2000));
    form->actGoRestorePassword->trigger();
    form->findChild<QWidget *>("frmRestorePassword")->findChild<QAbstractButton *>("btnRestore")->click();
    EXPECT_TRUE(WaitUntil([&] { return form->PageName() == "Message"; }, 2000));
    EXPECT_EQ(Text("lblMessage"), "Восстановление пароля временно недоступно");
    EXPECT_TRUE(Shown("btnMessageBack"));
}
