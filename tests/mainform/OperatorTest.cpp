// The operator's screens on the main form, reached by the service login: the
// cashbox collection with its report and receipt, the cassettes' loading,
// the cashbox limits, the system login and password, the printer test, the
// terminal's registration, the unlocking of the machine and the lock-down
// notice.
#include "MainFormFixture.h"

#include "ActionBinding.h"
#include "DataBaseMan.h"
#include "DeviceInterfaces.h"
#include "EventWait.h"
#include "LockWindowsFrm.h"
#include "NV200Simulator.h"
#include "NV200ValidatorAdapter.h"
#include "OfficeAnswers.h"
#include "OperatorScreens.h"
#include "Screenshot.h"
#include "TextCodec.h"
#include "TouchKeyboard.h"
#include "WindowsLockdown.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtEndian>

namespace {

// The kiosk's request and the server's answer share this number; the last argument of Sent and
// Send tells them apart, 0 for the request and 1 for the answer.
constexpr quint16 kSelfRegister = 59;
// Pushed by the server without a request; the tests send it with a body of one byte, set to 1.
constexpr quint16 kWindowsLock = 151;

/// A store whose every write is refused (no rights to the keys).
class RefusingStore : public platform::MemoryRegistryStore {
public:
    // Reports failure and stores nothing, so the caller has to notice the returned false. Reading
    // is still the base class's.
    bool WriteValue(const QString &, const QString &, const QString &) override { return false; }
};

// Swaps only the registry of the fake platform. The inherited rebootRequests counter goes on
// working, which lets a test see whether a reboot was asked for after the failed writes.
class RefusingPlatform : public platform::FakePlatform {
public:
    RefusingStore store;
    platform::IRegistryStore &Registry() override { return store; }
};

// Reads four little-endian bytes at any offset, aligned or not. There is no length check: at + 4
// must not exceed the size of b. The collection report has 48 bytes and the highest offset used
// here is 32.
qint32 I32(const QByteArray &b, int at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

// The two-byte counterpart, for the note counts and nominals in the report; at + 2 must lie within
// b.
quint16 U16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

} // namespace

// Runs the operator's pages from the system menu onwards. A test starts the form, calls
// EnterSystemMenu where it needs the operator's session, clicks through a page and checks the
// notice, then looks behind it at the device statistics, the database, the registry, the receipt
// or the reports the server received. On the notices used here btnMessageBack confirms or goes
// back, and btnMessageMenu declines. Reports arrive asynchronously, so they are waited for with a
// time limit.
class OperatorTest : public MainFormTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because AcknowledgeCollections builds on the fixture. The
        // server's acknowledgement is arranged before a form starts, since the collection test
        // waits for its report to be settled.
        MainFormTest::SetUp();
        AcknowledgeCollections();
    }

    /// The operator pulls the cashbox (or, with Shift, holds the key), types the
    /// kiosk's system login and gets the system menu.
    void EnterSystemMenu(bool shift = false)
    {
        // The form must already be running, as it is used straight away. The kiosk's login is
        // stored before the attempt to log in with it.
        SetSystemLogin();
        if (shift) {
            // Replaces the source of the keyboard state, so 1 stands for the held key without a
            // real key press.
            form->ModifierSource = [] { return 1; };
        } else {
            sim.SetCassetteOut(true);
            // The simulator's change reaches the kiosk only through its validator, so the login
            // has to wait until the validator reports the cashbox as removed.
            ASSERT_TRUE(WaitUntil([&] { return form->Office()->BillAcceptor()->GetCassetteRemoved(); }, 5000));
        }
        form->ShowScreen(msAuthorize);
        LogIn(QStringLiteral("operator"), QStringLiteral("s3cret"));
        ASSERT_EQ(form->CurrentScreen, msSystemMenu);
        ASSERT_EQ(form->PageName(), "SystemMenu");
        // The cashbox goes back in, the key is let go; the session stays.
        if (shift)
            form->ModifierSource = [] { return 0; };
        else
            sim.SetCassetteOut(false);
    }
};

TEST_F(OperatorTest, CashboxCollectionResetsTheCounterReportsItAndPrintsTheReceipt)
{
    StartForm();
    // The returned reference is the live statistics record, so the later checks on stat see the
    // reset without fetching it again.
    TBillStat &stat = FillCashbox(37, 12300);
    EnterSystemMenu();
    // The lines are the note count, the sum, the count limit and the sum limit. A sum limit of 0
    // is simply shown as 0.
    EXPECT_EQ(Text("lblBillStat"), "37\n12300\n200\n0");
    // Passes either when the dispenser group is hidden or when its button is disabled.
    EXPECT_FALSE(Shown("grbDispenser") && Find("btnDispIncassation")->isEnabled()) << "no dispenser here";
    Shot(QStringLiteral("msSystemMenu"));

    // Asked first; "Отмена" changes nothing.
    Click(QStringLiteral("btnBillIncassation"));
    EXPECT_EQ(Notice(), "Вы действительно хотите провести\nинкассацию (обнуление) купюроприемника?");
    EXPECT_EQ(Text("btnMessageMenu"), "Отмена");
    Click(QStringLiteral("btnMessageMenu"));
    EXPECT_EQ(form->PageName(), "SystemMenu");
    EXPECT_EQ(stat.Count, 37);

    Click(QStringLiteral("btnBillIncassation"));
    EXPECT_EQ(Text("btnMessageBack"), "Да");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(Notice(), "Инкассация купюроприемника выполнена");
    EXPECT_EQ(stat.Count, 0);
    EXPECT_EQ(stat.Sum, 0);

    // The report: kind 0 with the notes and the sum; the server's acknowledgement settles the row.
    ASSERT_TRUE(WaitUntil([&] { return !collections.isEmpty(); }, 5000));
    // In the report the row id is at 0, the note count (16 bits) at 28, the sum at 32 and the kind
    // at 40. For a cassette, 36 holds the nominal and 38 the number of notes.
    const QByteArray report = collections.first();
    ASSERT_EQ(report.size(), 48);
    const qint32 id = I32(report, 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(U16(report, 28), 37);
    EXPECT_EQ(I32(report, 32), 12300);
    EXPECT_EQ(quint8(report[40]), 0);
    // The row counts as unreported until the server's answer has been handled, which happens some
    // time after the report was sent; hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return !Unreported(id); }, 5000)) << "the acknowledgement never settled the row";

    ExpectCashboxReceipt(id, 37, 12300);

    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    EXPECT_EQ(Text("lblBillStat"), "0\n0\n200\n0");
    // An empty cashbox is not collected again.
    Click(QStringLiteral("btnBillIncassation"));
    EXPECT_EQ(Notice(), "Купюроприемник пуст");
    // Still the one report from before: the refusal on an empty cashbox sends none.
    EXPECT_EQ(collections.size(), 1);
}

TEST_F(OperatorTest, BothCassettesLoadedWithABadValueOnOneShowBothOutcomes)
{
    withDispenser = true;
    StartForm();
    // The lower cassette has no nominal yet.
    form->Office()->Dispenser()->SetCassette(1, 0, 0);
    EnterSystemMenu();
    // A Puloon dispenser is loaded, not emptied: no nominal setting.
    EXPECT_EQ(ActionBinding::BoundAction(Find<QAbstractButton>("btnDispIncassation")), form->Operator->actGoDispIncassation);
    EXPECT_FALSE(Shown("btnSetNominals"));
    EXPECT_TRUE(Find("lblDispStatCap1")->isEnabled());

    Click(QStringLiteral("btnDispIncassation"));
    ASSERT_EQ(form->CurrentScreen, msDispIncassation);
    ASSERT_EQ(form->PageName(), "DispIncassation");
    EXPECT_EQ(Text("lblDispIncassTitle"), "Инкассация (заправка) диспенсера");
    // With two cassettes neither is chosen yet, so there is nothing to continue with.
    EXPECT_FALSE(Find<QAbstractButton>("btnUpperCassetteEnable")->isChecked());
    EXPECT_FALSE(Find<QAbstractButton>("btnLowerCassetteEnable")->isChecked());
    EXPECT_FALSE(Find("btnDispIncassationNext")->isEnabled());
    EXPECT_FALSE(Find("kbdIncassation0")->isEnabled());
    // The six configured nominals make a grid of three by two.
    auto *nominals = Find<TTouchKeyboard>("kbdNominal0");
    ASSERT_EQ(nominals->KeyCount(), 6);
    // Key 3 starts the second row: x is 0 and y is one key height plus a gap of 10. That proves
    // three keys to a row.
    EXPECT_EQ(nominals->KeyButton(3)->geometry().topLeft(), QPoint(0, nominals->KeyButton(0)->height() + 10));

    Click(QStringLiteral("btnUpperCassetteEnable"));
    // Choosing a cassette is what enables its keypad, which was disabled a moment ago.
    EXPECT_TRUE(Find("kbdIncassation0")->isEnabled());
    EXPECT_EQ(Find("btnUpperCassetteEnable")->property("ImageIndex").toInt(), 1);
    PressCaption(QStringLiteral("kbdNominal0"), QStringLiteral("100"));
    // The leading 0 is dropped, 5072 is typed and "<" takes off the 2, leaving 507. The sum is 507
    // * 100 = 50700, shown with a backtick between the thousands.
    PressDigits(QStringLiteral("kbdIncassation0"), QStringLiteral("05072<"));
    EXPECT_EQ(Text("edtIncassNominal0"), "100");
    EXPECT_EQ(Text("edtIncassCount0"), "507");
    EXPECT_EQ(Text("lblIncassSum0"), "50`700");
    // Three erasures take 507 to 50, 5 and then 0; the field never becomes empty.
    PressDigits(QStringLiteral("kbdIncassation0"), QStringLiteral("<<<"));
    EXPECT_EQ(Text("edtIncassCount0"), "0");
    PressDigits(QStringLiteral("kbdIncassation0"), QStringLiteral("50"));

    // The lower cassette: notes without a nominal.
    Click(QStringLiteral("btnLowerCassetteEnable"));
    EXPECT_EQ(Text("edtIncassNominal1"), "0");
    // Five notes of nominal 0 make a sum of 0. The page accepts the input, and the cassette is
    // refused only when the operator continues.
    PressDigits(QStringLiteral("kbdIncassation1"), QStringLiteral("5"));
    EXPECT_EQ(Text("lblIncassSum1"), "0");
    Shot(QStringLiteral("msDispIncassation"));

    Click(QStringLiteral("btnDispIncassationNext"));
    const QString notice = Notice();
    // The cassettes are judged one by one: the lower one is refused, the upper one is still
    // loaded, and a single notice carries both outcomes.
    EXPECT_TRUE(notice.contains(QStringLiteral("Неверное значение для нижней кассеты"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("Инкассация диспенсера выполнена"))) << notice.toStdString();

    TCustomDispenser *d = form->Office()->Dispenser();
    EXPECT_EQ(d->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(d->GetCassette(0)->Loaded, 50);
    EXPECT_EQ(d->GetCassette(1)->Loaded, 0) << "the wrong cassette is left alone";
    ASSERT_TRUE(WaitUntil([&] { return !collections.isEmpty(); }, 5000));
    // One report per cassette that was loaded, so the refused one adds nothing.
    EXPECT_EQ(collections.size(), 1);
    EXPECT_EQ(quint8(collections[0][40]), 1) << "cassette 0 loaded";
    EXPECT_EQ(U16(collections[0], 36), 100);
    EXPECT_EQ(U16(collections[0], 38), 50);

    const QString receipt = Receipt();
    // The receipt gives the statistics from before the loading (0 notes put in) and then the
    // loading itself (50 notes of 100). The refused cassette and the bill acceptor must not appear
    // on it.
    for (const QString &line : {QStringLiteral("***** Диспенсер банкнот *****"), QStringLiteral("-- Статистика (кассета0)"),
                                QStringLiteral("Заложено: 0 шт."), QStringLiteral("-- Инкассация (кассета0)"),
                                QStringLiteral("Номинал: 100 руб."), QStringLiteral("Количество банкнот: 50 шт.")})
        EXPECT_TRUE(receipt.contains(line)) << line.toStdString() << "\n" << receipt.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("кассета1")));
    EXPECT_FALSE(receipt.contains(QStringLiteral("Купюроприемник")));

    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    // The first two lines are the nominal and the notes loaded, the last two the notes left and
    // their value: 50 * 100 = 5000.
    EXPECT_EQ(Text("lblDispStat0"), "100\n50\n0\n0\n50\n5000");

    // Only wrong values: the notice leads back to the loading page, nothing is booked.
    Click(QStringLiteral("btnDispIncassation"));
    // Only the lower cassette is chosen this time, so no valid one is left to load.
    Click(QStringLiteral("btnLowerCassetteEnable"));
    PressDigits(QStringLiteral("kbdIncassation1"), QStringLiteral("7"));
    Click(QStringLiteral("btnDispIncassationNext"));
    EXPECT_EQ(Notice(), "Неверное значение для нижней кассеты");
    // Back from this notice returns to the loading page, whereas after a successful loading it led
    // to the system menu.
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msDispIncassation);
    PumpFor(100);
    EXPECT_EQ(collections.size(), 1);
}

TEST_F(OperatorTest, BillLimitsAreSavedThroughTheOptionsFrame)
{
    StartForm();
    EnterSystemMenu();
    Click(QStringLiteral("btnGoBillIncassation"));
    ASSERT_EQ(form->CurrentScreen, msBillOptions);
    EXPECT_EQ(Text("edtBillLimit"), "200");
    Shot(QStringLiteral("msBillOptions"));
    // The field shows 200 beforehand, and typing 300 replaces that value instead of extending it.
    PressDigits(QStringLiteral("kbdBillLimit"), QStringLiteral("300"));
    PressDigits(QStringLiteral("kbdBillSumLimit"), QStringLiteral("50000"));
    Click(QStringLiteral("btn2"));
    // The frame's buttons get a short run of the event loop before their outcome is read.
    PumpFor(50);
    EXPECT_EQ(Notice(), "Настройки сохранены");
    TBillStat &stat = *form->Office()->BillAcceptor()->Stat;
    EXPECT_EQ(stat.MaxCount, 300);
    EXPECT_EQ(stat.SumLimit, 50000);
    // The limits are read back from the database as well, since the record in memory alone would
    // not show that they were stored. ReadBillStat returns 0 on success and fills all four
    // variables.
    quint16 count = 0, limit = 0;
    qint32 sum = 0, sumLimit = 0;
    ASSERT_EQ(form->Office()->DataBase()->ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ(limit, 300);
    EXPECT_EQ(sumLimit, 50000);
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(Text("lblBillStat"), "0\n0\n300\n50000");

    // Back from the frame changes nothing.
    Click(QStringLiteral("btnGoBillIncassation"));
    PressDigits(QStringLiteral("kbdBillLimit"), QStringLiteral("9"));
    Click(QStringLiteral("btn1"));
    PumpFor(50);
    EXPECT_EQ(form->PageName(), "SystemMenu");
    EXPECT_EQ(stat.MaxCount, 300);

    // A count the 16-bit counter cannot hold is refused and the stored limits stand.
    Click(QStringLiteral("btnGoBillIncassation"));
    // Set directly in the field. 70000 is above 65535, the largest 16-bit value; cut down to 16
    // bits it would become 4464, so it has to be refused before it is stored.
    Find<QLineEdit>("edtBillLimit")->setText(QStringLiteral("70000"));
    Click(QStringLiteral("btn2"));
    PumpFor(50);
    EXPECT_EQ(Notice(), "Ошибка при сохранении настроек");
    EXPECT_EQ(stat.MaxCount, 300);
    // The refusal covers the page as a whole: neither of the two limits is changed.
    EXPECT_EQ(stat.SumLimit, 50000);
}

TEST_F(OperatorTest, SystemLoginChangedThenThePasswordOfTheNewLogin)
{
    StartForm();
    EnterSystemMenu();
    Click(QStringLiteral("btnGoOptions"));
    ASSERT_EQ(form->PageName(), "SystemOptions");
    EXPECT_EQ(form->CurrentScreen, msSystemMenu) << "the page is reached without a screen switch";
    Shot(QStringLiteral("SystemOptions"));
    Click(QStringLiteral("btnOptionsBack"));
    EXPECT_EQ(form->PageName(), "SystemMenu");

    // Each row but the last breaks one rule: a wrong current login, 5 characters where 6 are
    // needed, a confirmation that differs, 32 characters where 20 are allowed. The row that
    // succeeds must stay last, because after it the current login is a different one.
    const struct {
        const char *old, *next, *again, *answer;
    } logins[] = {
        {"nobody", "keeper1", "keeper1", "Неверный текущий логин"},
        {"operator", "short", "short", "Длина нового логина не должна быть менее 6-ти символов"},
        {"operator", "keeper1", "keeper2", "Новый логин и его подтверждения не совпадают"},
        {"operator", "a-login-far-too-long-for-the-row", "a-login-far-too-long-for-the-row",
         "Длина нового логина не должна превышать 20 символов"},
        {"operator", "keeper1", "keeper1", "Логин изменен"},
    };
    for (const auto &c : logins) {
        // Adds the expected answer to a failure message, which shows the row of the table it came
        // from.
        SCOPED_TRACE(c.answer);
        Click(QStringLiteral("btnGoOptions"));
        EXPECT_EQ(Text("edtCLOld"), "") << "the page starts empty";
        // The on-screen keyboard types into the field that has the focus, so the focus is set
        // first. The other two fields are filled directly.
        Find<QLineEdit>("edtCLOld")->setFocus();
        Type(QStringLiteral("kbdOptions"), QString::fromUtf8(c.old));
        Find<QLineEdit>("edtCLNew")->setText(QString::fromUtf8(c.next));
        Find<QLineEdit>("edtCLConf")->setText(QString::fromUtf8(c.again));
        Click(QStringLiteral("btnChangeSystemLogin"));
        EXPECT_EQ(Notice(), QString::fromUtf8(c.answer));
        Click(QStringLiteral("btnMessageBack"));
        EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    }
    // The running session takes over the new login at once, with no new login needed.
    EXPECT_EQ(form->ServiceLogin, "keeper1");

    // The password of the session's login, which is the new one now.
    const struct {
        // Same order as above: the failing rows first and the successful change last, since it
        // invalidates the current password the other rows rely on.
        const char *old, *next, *again, *answer;
    } passwords[] = {
        {"wrong", "n3wpass", "n3wpass", "Неверный текущий пароль"},
        {"s3cret", "n3w", "n3w", "Длина нового пароля не должна быть менее 6-ти символов"},
        {"s3cret", "n3wpass", "n3wpasz", "Новый пароль и его подтверждения не совпадают"},
        {"s3cret", "n3wpass", "n3wpass", "Пароль изменен"},
    };
    for (const auto &c : passwords) {
        SCOPED_TRACE(c.answer);
        Click(QStringLiteral("btnGoOptions"));
        Find<QLineEdit>("edtCPOld")->setText(QString::fromUtf8(c.old));
        Find<QLineEdit>("edtCPNew")->setText(QString::fromUtf8(c.next));
        Find<QLineEdit>("edtCPConf")->setText(QString::fromUtf8(c.again));
        Click(QStringLiteral("btnChangeSystemPass"));
        EXPECT_EQ(Notice(), QString::fromUtf8(c.answer));
        Click(QStringLiteral("btnMessageBack"));
    }
    // The new login and password are accepted together, and the pair used to enter the menu no
    // longer works.
    EXPECT_TRUE(form->Office()->CheckSystemCredentials(QStringLiteral("keeper1"), QStringLiteral("n3wpass")));
    EXPECT_FALSE(form->Office()->CheckSystemCredentials(QStringLiteral("operator"), QStringLiteral("s3cret")));
}

TEST_F(OperatorTest, PrinterTestPrintsTheTerminalNumber)
{
    StartForm();
    EnterSystemMenu();
    // A receipt already in the directory would make the check after "Нет" fail, so it is removed
    // first.
    QFile::remove(dir.filePath(QStringLiteral("receipt.pdf")));
    ASSERT_TRUE(Find("btnGoPrinterTest")->isEnabled());
    Click(QStringLiteral("btnGoPrinterTest"));
    // Only the beginning and the end are compared, because the printer's name between them depends
    // on the machine.
    EXPECT_TRUE(Notice().startsWith(QStringLiteral("Обнаружен принтер "))) << Notice().toStdString();
    EXPECT_TRUE(Notice().endsWith(QStringLiteral("\nХотите напечать пробный чек?")));
    // "Нет" prints nothing.
    Click(QStringLiteral("btnMessageMenu"));
    EXPECT_EQ(form->PageName(), "SystemMenu");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("receipt.pdf"))));

    Click(QStringLiteral("btnGoPrinterTest"));
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->PageName(), "SystemMenu");
    // After the confirmation the menu returns without a further notice, so the printed page is the
    // evidence.
    const QString page = Receipt();
    EXPECT_TRUE(page.contains(QStringLiteral("Терминал #17"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Тест принтера"))) << page.toStdString();
}

TEST_F(OperatorTest, UnlockRestoresTheShellAndRebootsOnlyWhenEveryValueWasWritten)
{
    StartForm();
    // The machine has to be locked first, so that the unlocking has values to restore.
    ASSERT_TRUE(form->Office()->LockWindows());
    EnterSystemMenu();
    // Shortens the pause before the reboot so that the test does not have to sit through it.
    form->Operator->UnlockRebootPauseMs = 10;

    // A store that takes nothing: the operator is told, and the machine stays up.
    RefusingPlatform refusing;
    // refusing is a local object and the platform is used through a pointer to it, so plat has to
    // be put back before the test ends.
    platform::SetPlatform(&refusing);
    Click(QStringLiteral("btnGoUnlockWindows"));
    ASSERT_EQ(form->PageName(), "UnlockWindows");
    Shot(QStringLiteral("UnlockWindows"));
    Click(QStringLiteral("btnUnlockWindows"));
    EXPECT_EQ(Notice(), "Не удалось разблокировать операционную систему");
    // A failed write must stop the sequence ahead of the reboot; otherwise the machine would
    // restart while still locked.
    EXPECT_EQ(refusing.rebootRequests, 0);
    platform::SetPlatform(&plat);

    Click(QStringLiteral("btnMessageBack"));
    Click(QStringLiteral("btnGoUnlockWindows"));
    Click(QStringLiteral("btnUnlockWindows"));
    EXPECT_EQ(Notice(), "Успешно");
    EXPECT_EQ(plat.rebootRequests, 1);
    QString value;
    ASSERT_TRUE(plat.registry.ReadValue(TWindowsLockdown::WinlogonKey, QStringLiteral("Shell"), value));
    EXPECT_EQ(value, "explorer.exe");
    // The restrictions are lifted by writing "0", not by removing the values, so ReadValue must
    // still find them.
    ASSERT_TRUE(plat.registry.ReadValue(TWindowsLockdown::UserSystemKey, QStringLiteral("DisableTaskMgr"), value));
    EXPECT_EQ(value, "0");
    ASSERT_TRUE(plat.registry.ReadValue(TWindowsLockdown::UserExplorerKey, QStringLiteral("NoDesktop"), value));
    EXPECT_EQ(value, "0");
    EXPECT_FALSE(form->Office()->IsWindowsLocked());
}

TEST_F(OperatorTest, SelfRegistrationGoesToTheServerAndItsAnswerIsShown)
{
    StartForm();
    // The server's answer: success, its text, and code -1 (the text stands).
    server.Handlers[kSelfRegister] = [](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        // Layout of the answer: the success flag at 0, the text length at 1, the text from 2 and a
        // 32-bit code at 202, which makes 202 + 4 = 206 bytes.
        QByteArray reply(206, '\0');
        // The length byte counts encoded bytes, so the text is converted before it is measured.
        const QByteArray text = TextCodec::ToAnsi(QStringLiteral("Терминал зарегистрирован"));
        reply[0] = char(1);
        reply[1] = char(text.size());
        // Replaces as many bytes as it inserts, so the array keeps its size and the code stays at
        // 202.
        reply.replace(2, text.size(), text);
        qToLittleEndian<qint32>(-1, reply.data() + 202);
        // The request's own number goes back with the answer, which ties the two together.
        s.Send(kSelfRegister, reply, r.Number, 1);
    };
    EnterSystemMenu();
    Click(QStringLiteral("btnGoSelfRegister"));
    ASSERT_EQ(form->PageName(), "KioskRegister");
    Shot(QStringLiteral("KioskRegister"));
    Find<QLineEdit>("edtSlfRegLogin")->setText(QStringLiteral("admin"));
    Find<QLineEdit>("edtSlfRegPassword")->setText(QStringLiteral("adminpass"));
    Find<QLineEdit>("edtSlfRegComment")->setText(QStringLiteral("hall 2"));
    Click(QStringLiteral("btnKioskRegister"));
    ASSERT_TRUE(WaitUntil([&] { return !OfficeAnswers::Sent(server, kSelfRegister, 0).isEmpty(); }, 5000));
    const QByteArray body = OfficeAnswers::Sent(server, kSelfRegister, 0).first().Body;
    EXPECT_TRUE(body.contains("admin"));
    // The request's arrival at the server does not mean that the answer has been shown, so the
    // page is waited for separately.
    EXPECT_TRUE(WaitUntil([&] { return form->PageName() == "Message"; }, 5000));
    EXPECT_EQ(Notice(), "Терминал зарегистрирован");
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    Click(QStringLiteral("btnGoSelfRegister"));
    EXPECT_EQ(Text("edtSlfRegLogin"), "") << "the page starts empty";
}

TEST_F(OperatorTest, LockDownNoticeFollowsTheServersWishOnAKioskThatPaysOut)
{
    withDispenser = true;
    StartForm();
    // An empty function replaces the beep, so the notice makes no sound during the test.
    form->LockNotice->SetBeep([] {});
    OfficeAnswers::Push(server, kWindowsLock, QByteArray(1, char(1)));
    ASSERT_TRUE(WaitUntil([&] { return form->LockNotice->isVisible(); }, 5000));
    // isHidden looks at the label's own flag, so the check holds whichever page is showing.
    EXPECT_FALSE(Find("lblNeedWindowsLock")->isHidden());
    SaveScreenshot(form->LockNotice.get(), QStringLiteral("LockWindowsForm"));
    // The postponement ran out: the final notice cannot be postponed.
    form->LockNotice->btnCloseClick();
    EXPECT_FALSE(form->LockNotice->isVisible());
    // Calls the timeout handler directly instead of waiting for the postponement to run out.
    form->LockNoticeTimeout();
    EXPECT_TRUE(form->LockNotice->isVisible());
    EXPECT_FALSE(form->LockNotice->btnClose->isVisibleTo(form->LockNotice.get()));

    // Locked by now: the next report closes it.
    ASSERT_TRUE(form->Office()->LockWindows());
    // The same wish is sent again. What differs is the state of the machine, now locked, so the
    // kiosk must check that state on each report and not just obey the message.
    OfficeAnswers::Push(server, kWindowsLock, QByteArray(1, char(1)));
    ASSERT_TRUE(WaitUntil([&] { return !form->LockNotice->isVisible(); }, 5000));
    EXPECT_TRUE(Find("lblNeedWindowsLock")->isHidden());
}

TEST_F(OperatorTest, LockDownNoticeNeverShowsOnAKioskWithoutADispenser)
{
    StartForm();
    form->LockNotice->SetBeep([] {});
    OfficeAnswers::Push(server, kWindowsLock, QByteArray(1, char(1)));
    // Without a dispenser nothing is expected to happen, so the message gets a fixed time to
    // arrive and be handled before the checks.
    PumpFor(300);
    EXPECT_FALSE(form->LockNotice->isVisible());
    EXPECT_TRUE(Find("lblNeedWindowsLock")->isHidden());
}

TEST_F(OperatorTest, OperatorWorksOnWithoutTheServer)
{
    StartForm();
    server.SetRefusing(true);
    // The loss of the connection has to be noticed first; otherwise the login below might still
    // take place with the server connected.
    ASSERT_TRUE(WaitUntil([&] { return !form->Office()->IsConnected(); }, 5000));
    // The system login is the kiosk's own: it works without the server, and
    // the reconnect attempts meanwhile (every ten seconds) leave the session alone.
    EnterSystemMenu();
    // Eleven seconds are longer than the ten-second interval, so at least one reconnect attempt
    // falls within the session.
    PumpFor(11000);
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    EXPECT_TRUE(form->ServiceSession);
    EXPECT_EQ(form->PageName(), "SystemMenu");
    Click(QStringLiteral("btnGoSelfRegister"));
    Find<QLineEdit>("edtSlfRegLogin")->setText(QStringLiteral("admin"));
    Click(QStringLiteral("btnKioskRegister"));
    EXPECT_EQ(Notice(), "Нет связи с сервером");
    // The kiosk gives the notice by itself: no registration request reaches the server.
    EXPECT_TRUE(OfficeAnswers::Sent(server, kSelfRegister, 0).isEmpty());
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
}

TEST_F(OperatorTest, SmartPayoutNominalsMustFillItsWholeCapacity)
{
    // The NV200 with its Smart Payout recycler as both the validator and the dispenser; it holds four 500s.
    TNV200Simulator nv;
    ASSERT_TRUE(nv.IsOpen());
    nv.Channels[3].Stored = 4;
    // The simulator's port name is known only at run time, so it is mapped to COM5 here, and the
    // device settings below refer to COM5.
    WriteIni(QStringLiteral("[Ports]\r\nCOM5=%1\r\n").arg(nv.PortName()));
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
    QByteArray text = ini.readAll();
    // The replacement needs an exact match, line ends included; if the fixture's text changes,
    // replace does nothing and the old devices stay configured. Validator and dispenser both get
    // port 5, since one device plays both parts.
    text.replace("BillValidator=cashcode\r\nBillCom=3\r\n", "BillValidator=NV200\r\nBillCom=5\r\n");
    text.replace("DispCom=0", "Dispenser=SmartPayout\r\nDispCom=5");
    // Empties the file before the changed text is written, so nothing of the old contents is left.
    ini.resize(0);
    ini.write(text);
    ini.close();
    StartForm();
    // The cast fails if the settings were not taken up, which stops the test before it works with
    // the wrong validator.
    auto *nv200 = dynamic_cast<TNV200ValidatorAdapter *>(form->Office()->BillAcceptor());
    ASSERT_TRUE(nv200);
    ASSERT_TRUE(WaitUntil([&] { return nv200->Ready() && nv200->Device->Running() == 0; }, 20000));
    TCustomDispenser *d = form->Office()->Dispenser();
    // The maxima are 30 and 50, which together fill the capacity of 80. The four notes of 500
    // match what the simulator stores.
    d->SetCassetteWithMax(0, 100, 0, 30);
    d->SetCassetteWithMax(1, 500, 4, 50);
    // Enters with the held key: the fixture's own simulator, whose cashbox the other way pulls
    // out, is not the validator here.
    EnterSystemMenu(true);
    // A recycler is emptied, not loaded, and its nominals can be set once it is empty.
    EXPECT_EQ(ActionBinding::BoundAction(Find<QAbstractButton>("btnDispIncassation")), form->Operator->actEmptyDispenser);
    EXPECT_EQ(Text("btnDispIncassation"), "Clear all banknotes in cashbox");
    ASSERT_TRUE(Shown("btnSetNominals"));
    Click(QStringLiteral("btnSetNominals"));
    // Refused because four notes are still stored; their nominal must not change while they are
    // inside.
    EXPECT_EQ(Notice(), "Нельзя установливать номиналы купюр, сначала сделайте очистку стекера выплат.");
    Click(QStringLiteral("btnMessageBack"));
    Click(QStringLiteral("btnDispIncassation"));
    // Three things must agree: the simulator holds no notes, the kiosk's own count is down to
    // zero, and the device has finished its command.
    ASSERT_TRUE(WaitUntil([&] { return nv.StoredNotes() == 0 && d->GetAvailableSum() == 0 && !d->IsBusy(); }, 20000))
        << "the recycler was never emptied";

    Click(QStringLiteral("btnSetNominals"));
    ASSERT_EQ(form->CurrentScreen, msSetNominals);
    EXPECT_EQ(Text("lblDispIncassTitle"), "Настройка номиналов принимаемых купюр");
    EXPECT_EQ(Text("lblDispIncassCount0"), "Макс.количество");
    // The loading page is used again with other labels. Both cassettes are set together, so there
    // is no choice between them.
    EXPECT_FALSE(Shown("btnUpperCassetteEnable"));
    EXPECT_FALSE(Shown("btnLowerCassetteEnable"));
    EXPECT_TRUE(Shown("kbdIncassation0")) << "the maxima are typed where the capacity is shared";
    EXPECT_EQ(Text("edtIncassCount0"), "30");
    EXPECT_EQ(Text("edtIncassCount1"), "50");
    Shot(QStringLiteral("msSetNominals"));

    // 29 + 50 places of 80: refused, nothing set.
    PressDigits(QStringLiteral("kbdIncassation0"), QStringLiteral("<<29"));
    PressCaption(QStringLiteral("kbdNominal0"), QStringLiteral("50"));
    Click(QStringLiteral("btnDispIncassationNext"));
    EXPECT_EQ(Notice(), "Общее максимальное количество купюр должно быть равным 80-ти шт.");
    // 29 + 50 = 79 is refused, and the nominal 50 chosen along with it is dropped too: the
    // settings are applied together or not at all.
    EXPECT_EQ(d->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(d->GetCassette(0)->MaxCount, 30);
    Click(QStringLiteral("btnMessageBack"));
    ASSERT_EQ(form->CurrentScreen, msSetNominals);

    // Two erasures clear the two-digit value before 30 is typed, and 30 + 50 = 80 is accepted.
    PressDigits(QStringLiteral("kbdIncassation0"), QStringLiteral("<<30"));
    PressCaption(QStringLiteral("kbdNominal0"), QStringLiteral("50"));
    Click(QStringLiteral("btnDispIncassationNext"));
    EXPECT_EQ(form->CurrentScreen, msSystemMenu);
    EXPECT_EQ(form->PageName(), "SystemMenu");
    EXPECT_EQ(d->GetCassette(0)->Nominal, 50);
    EXPECT_EQ(d->GetCassette(0)->MaxCount, 30);
    // The second cassette was not touched on the page and keeps its nominal and maximum.
    EXPECT_EQ(d->GetCassette(1)->Nominal, 500);
    EXPECT_EQ(d->GetCassette(1)->MaxCount, 50);
}
