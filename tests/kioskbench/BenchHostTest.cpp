// The kiosk's own office as the host of the bench's devices and server, as
// the kiosk program will be: a note inserted from the control reaches the
// office through the device's driver and is credited at the bench's server,
// and a payout comes out of the bench's dispenser, for every kind of devices.
#include "BenchProcess.h"
#include "BillCashCode.h"
#include "DataBaseMan.h"
#include "DeviceFactory.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "EventWait.h"
#include "FakePlatform.h"
#include "IOManage.h"
#include "KioskOffice.h"
#include "MD100Dispenser.h"
#include "Md100ValidatorAdapter.h"
#include "NV200ValidatorAdapter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// The office on the bench's files; the bench in a process of its own with the devices named.
class BenchHost : public ::testing::Test {
protected:
    // The bench is told to start no kiosk, because the office made in BringUp takes that place
    // inside the test process. The kind of devices is also kept for BringUp, which sets the
    // cassettes by it.
    explicit BenchHost(const QString &devices = QStringLiteral("cashcode"))
        : devices(devices), bench({QStringLiteral("--no-kiosk"), QStringLiteral("--devices"), devices})
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The platform and FileLog are shared by the whole process, so both are in place before
        // any driver is registered or any office is made.
        plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
        plat.macs = {QStringLiteral("00-11-22-33-44-55")};
        platform::SetPlatform(&plat);
        dayLog = std::make_unique<TFileLog>(dir.filePath(QStringLiteral("day.log")));
        FileLog = dayLog.get();
        RegisterDeviceDrivers();
        ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    }

    // The order matters. The office goes first, while the log and the platform it may use still
    // exist; FileLog is cleared before the log it points to is deleted; the fake platform is
    // uninstalled before the fixture that owns it is destroyed. It also works after a SetUp that
    // stopped early, since resetting an empty pointer does nothing.
    void TearDown() override
    {
        office.reset();
        TEmbeddedServer::Stop();
        FileLog = nullptr;
        dayLog.reset();
        platform::SetPlatform(nullptr);
    }

    /// The validator's driver has nothing under way and can take a note or a command.
    bool DeviceReady() const
    {
        // The drivers share no common test for being idle, so the concrete type decides which one
        // is asked. The office is used unchecked and must exist; a validator of another type, or
        // none, counts as not ready.
        TCustomBillValidator *v = office->BillAcceptor();
        if (auto *cashcode = dynamic_cast<TBillCashCode *>(v))
            return cashcode->Initialized();
        if (auto *nv200 = dynamic_cast<TNV200ValidatorAdapter *>(v))
            return nv200->Ready() && nv200->Device->Running() == 0;
        if (auto *md100 = dynamic_cast<TMD100ValidatorAdapter *>(v)) {
            // The adapter's device is the dispenser itself, so one machine takes notes and pays
            // them out. It is ready only with nothing running, nothing queued and no busy flag.
            TMD100Dispenser *d = md100->Device();
            return d->Initialised && d->Running == 0 && d->ProgramsQueued() == 0 && !d->Busy();
        }
        return false;
    }

    /// The office on the bench's INI and secrets files, connected, the terminal logged in and the devices ready.
    void BringUp()
    {
        TKioskOfficePlace place;
        place.IniFile = bench.IniFile();
        place.SecretsFile = bench.KioskCopy() + QStringLiteral(".keys");
        place.DataBaseDir = dir.path();
        office = std::make_unique<TKioskOffice>(false, true, place);
        // Both callbacks are set before Connect, so that no note or payout can pass unrecorded.
        // They only append; the helpers below watch the lists grow.
        office->OnBillAccepted = [this](qint32 amount) { accepted << amount; };
        office->OnPayOutDone = [this](qint32 requested, qint32 paid) { payouts << std::pair{requested, paid}; };
        ASSERT_TRUE(office->BillAcceptor());
        ASSERT_TRUE(office->Dispenser());
        // What the operator tells the kiosk of the bench's cassettes (the
        // recycler's value slots before its start); the MD100 reports its own.
        if (devices == QLatin1String("cashcode")) {
            office->Dispenser()->SetCassette(0, 100, 50);
            office->Dispenser()->SetCassette(1, 500, 50);
        } else if (devices == QLatin1String("nv200")) {
            office->Dispenser()->SetCassetteWithMax(0, 100, 0, 40);
            office->Dispenser()->SetCassetteWithMax(1, 500, 0, 40);
        }
        office->Connect();
        // Idle alone is not enough: BankLimit belongs to the server's options, and a value above
        // zero shows that they have been filled in.
        ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 10000))
            << "status " << office->Status();
        ASSERT_TRUE(WaitUntil([&] { return DeviceReady(); }, 20000));
        // This differs from the address SetUp gives the fake platform, so the check fails if the
        // office takes that one for its id.
        EXPECT_EQ(office->TerminalId(), "02-00-00-00-BE-01");
    }

    void PlayerIn(const QString &login)
    {
        office->UserLogin(login, QStringLiteral("1234"));
        ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    }

    /// A payment is open and the validator, switched on by the host, waits for a note.
    void OpenPayment()
    {
        ASSERT_EQ(office->OpenPayment(), 1);
        // The bench's side and the driver's side are both checked, because Insert sends its
        // command once and expects it to succeed. The validator must be switched on, the driver
        // free and the simulated device idling.
        ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("enabled")) == "yes" && DeviceReady(); }, 10000));
        ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("validator")) == "idling"; }, 5000));
    }

    /// A note from the control, until the office has it.
    void Insert(int value)
    {
        // Counted before the command, so the wait is for one more entry. Comparing the amount
        // instead would be fooled by two equal notes. The value is in whole roubles, while the
        // entry is in hundredths: a note of 500 arrives as 50000.
        const qsizetype before = accepted.size();
        ASSERT_EQ(Control(QStringLiteral("insert %1").arg(value)), QStringLiteral("ok a note of %1 is in the validator").arg(value).toStdString());
        ASSERT_TRUE(WaitUntil([&] { return accepted.size() > before; }, 10000)) << "the note never reached the office";
    }

    // The amount is in hundredths, unlike in Insert: 60000 pays 600 roubles.
    void PayOut(qint32 amount)
    {
        int reason = -1;
        // DeviceReady stands first, so CanPayOut is not asked while the driver is busy. A reason
        // of -1 in the failure text means that no reason was ever set.
        ASSERT_TRUE(WaitUntil([&] { return DeviceReady() && office->CanPayOut(amount, reason); }, 5000)) << "reason " << reason;
        const qsizetype before = payouts.size();
        office->StartPayOut(amount);
        ASSERT_TRUE(WaitUntil([&] { return payouts.size() > before; }, 20000)) << "status " << office->Status();
    }

    /// Runs a control command; its reply.
    std::string Control(const QString &command) { return bench.Send(command).toStdString(); }

    bool WaitForState(quint16 state)
    {
        return WaitUntil([&] { return office->BillAcceptor()->GetState() == state; }, 5000);
    }

    const QString devices;
    QTemporaryDir dir;
    platform::FakePlatform plat;
    TBenchProcess bench;
    std::unique_ptr<TFileLog> dayLog;
    std::unique_ptr<TKioskOffice> office;
    QList<qint32> accepted;
    // Requested and paid amounts, in hundredths, one pair for each finished payout.
    QList<std::pair<qint32, qint32>> payouts;
};

using BenchHostTest = BenchHost;

/// The same on each kind of devices the bench has.
class BenchDevicesHostTest : public BenchHost, public ::testing::WithParamInterface<const char *> {
protected:
    // GetParam is static and its value is set before the fixture is built, so it can be used here
    // although the interface base is constructed after BenchHost.
    BenchDevicesHostTest() : BenchHost(QString::fromLatin1(GetParam())) {}
};

TEST_P(BenchDevicesHostTest, NoteInAndPayoutOutThroughTheBenchsDevices)
{
    BringUp();
    PlayerIn(QStringLiteral("alice"));
    OpenPayment();
    Insert(500);
    EXPECT_EQ(accepted, QList<qint32>{50000});
    ASSERT_EQ(office->ClosePayment(), 0);
    // Alice starts with 1000.00, so the note of 500 makes 1500.00. The credit travels through the
    // server, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return Control(QStringLiteral("balance alice")) == "ok alice 1500.00"; }, 8000))
        << Control(QStringLiteral("balance alice"));

    PayOut(60000);
    EXPECT_EQ(payouts[0], (std::pair<qint32, qint32>{60000, 60000}));
    // The bench counts in whole roubles, so 60000 in the office's units is 600 here, and 1500.00
    // less 600 leaves the 900.00 below.
    EXPECT_EQ(bench.StatusValue(QStringLiteral("paid_out")), "600");
    EXPECT_TRUE(WaitUntil([&] { return Control(QStringLiteral("balance alice")) == "ok alice 900.00"; }, 8000))
        << Control(QStringLiteral("balance alice"));
}

// The device name becomes the end of the test's name, so a failure shows which kind of devices it
// came from.
INSTANTIATE_TEST_SUITE_P(Devices, BenchDevicesHostTest, ::testing::Values("cashcode", "nv200", "md100"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(BenchHostTest, NotesFromTheControlAreCreditedToTheLoggedInPlayerOnly)
{
    BringUp();
    EXPECT_EQ(bench.StatusValue(QStringLiteral("terminal_logins")), "1");
    PlayerIn(QStringLiteral("alice"));
    EXPECT_EQ(office->Balance(), 100000);
    EXPECT_EQ(bench.StatusValue(QStringLiteral("player")), "alice");

    OpenPayment();
    Insert(100);
    // An unknown note comes back and credits nothing.
    EXPECT_EQ(Control(QStringLiteral("reject")), "ok the validator rejects an unknown note");
    // The rejected note has to be out of the way first, because the next Insert does not repeat
    // its command.
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("validator")) == "idling"; }, 5000));
    Insert(500);
    EXPECT_EQ(accepted, (QList<qint32>{10000, 50000}));
    EXPECT_EQ(bench.StatusValue(QStringLiteral("stacked")), "2");
    EXPECT_EQ(bench.StatusValue(QStringLiteral("rejected")), "1");

    ASSERT_EQ(office->ClosePayment(), 0);
    // 1000.00 and the two accepted notes, 100 and 500, make 1600.00; the rejected note adds
    // nothing. The office's own balance is checked separately, in hundredths.
    ASSERT_TRUE(WaitUntil([&] { return Control(QStringLiteral("balance alice")) == "ok alice 1600.00"; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return office->Balance() == 160000; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("received 55")), "ok 1");
    EXPECT_EQ(Control(QStringLiteral("balance bob")), "ok bob 0.00");

    // With the payment closed the validator is off: a note is not drawn in.
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("enabled")) == "no"; }, 5000));
    // rfind with position 0 tests the beginning only, so the rest of the error text may vary.
    EXPECT_EQ(Control(QStringLiteral("insert 100")).rfind("error the validator does not draw the note in", 0), 0u);
}

TEST_F(BenchHostTest, CarolsPayoutsAreRefusedAndNothingIsPaid)
{
    BringUp();
    PlayerIn(QStringLiteral("carol"));
    EXPECT_EQ(office->Balance(), 50000);
    qint32 amount = 10000;
    int reason = -1;
    // 100.00 out of a balance of 500.00 passes the office's own check, so the refusal has to come
    // from the server.
    ASSERT_TRUE(WaitUntil([&] { return office->CanPayOut(amount, reason); }, 5000)) << "reason " << reason;
    office->StartPayOut(amount);
    // Idle could still be the state from before the request, so the server's count of received
    // messages is needed to show that it arrived.
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && Control(QStringLiteral("received 56")) == "ok 1"; }, 10000));
    // That nothing is paid can only be seen by giving a late payout time to appear.
    PumpFor(300);
    EXPECT_TRUE(payouts.isEmpty()) << "a refused payout was paid";
    EXPECT_EQ(bench.StatusValue(QStringLiteral("paid_out")), "0");
    EXPECT_EQ(Control(QStringLiteral("balance carol")), "ok carol 500.00");
    EXPECT_EQ(Control(QStringLiteral("received 57")), "ok 0");
}

TEST_F(BenchHostTest, CashboxAndJamReachTheValidatorsHost)
{
    BringUp();
    constexpr quint16 kCassetteOut = 0x42, kJammed = 0x43;
    EXPECT_EQ(Control(QStringLiteral("cashbox remove")), "ok the cashbox is out");
    EXPECT_TRUE(WaitForState(kCassetteOut)) << office->BillAcceptor()->GetState();
    EXPECT_EQ(Control(QStringLiteral("cashbox replace")), "ok the cashbox is back");
    // Only leaving the state is checked, not which state follows. The cashbox must be back before
    // the jam, so that the two faults are seen apart.
    EXPECT_TRUE(WaitUntil([&] { return office->BillAcceptor()->GetState() != kCassetteOut; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("jam")), "ok the validator is jammed");
    EXPECT_TRUE(WaitForState(kJammed)) << office->BillAcceptor()->GetState();
    EXPECT_EQ(Control(QStringLiteral("unjam")), "ok the jam is cleared");
    EXPECT_TRUE(WaitUntil([&] { return office->BillAcceptor()->GetState() != kJammed; }, 5000));
}

TEST_F(BenchHostTest, CollectionsAreAcknowledgedByTheBenchsServer)
{
    BringUp();
    TIncassationRecord record;
    office->ClearBillAcceptor(record); // the operator empties the cashbox: stored and reported
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("collections")) == "1"; }, 5000))
        << Control(QStringLiteral("status"));
    TIncassationReport unreported;
    // The first wait shows that the server has the collection; this one shows that its answer came
    // back, since the database then finds no unreported record.
    EXPECT_TRUE(WaitUntil([&] { return !office->DataBase()->FirstUnreportedIncassation(unreported); }, 5000))
        << "the acknowledgement did not mark the collection reported";
}

TEST_F(BenchHostTest, DroppedLinkIsLostByTheKioskAndFoundAgainWhenRestored)
{
    BringUp();
    int lost = 0;
    office->OnConnectionLost = [&](TKioskOffice *) { ++lost; };
    EXPECT_EQ(Control(QStringLiteral("link drop")), "ok the server is out of reach");
    ASSERT_TRUE(WaitUntil([&] { return !office->IsConnected(); }, 10000));
    EXPECT_GE(lost, 1);
    office->Connect();
    // A fixed time, because the expected result is that nothing happens: the attempt must not end
    // in a login.
    PumpFor(1500);
    EXPECT_FALSE(office->IsTerminalAuthorized()) << "a dropped server let the terminal in";

    EXPECT_EQ(Control(QStringLiteral("link restore")), "ok the server can be reached again");
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->IsConnected() && office->IsTerminalAuthorized(); }, 10000));
    // One login from BringUp and one after the link was restored; the attempt in between adds
    // none.
    EXPECT_EQ(bench.StatusValue(QStringLiteral("terminal_logins")), "2");
}

} // namespace
