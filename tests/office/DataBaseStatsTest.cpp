/*
 * Checks that the cash counters are kept in database rows: billstat for the cashbox, one dispstat
 * row per cassette. Each test changes the counters through an object, then reads them with plain
 * SQL or through a second object, which shows that the values did not just stay in memory.
 * Damaged, missing and unstorable rows are tried as well, because saving and loading must get past
 * them without an exception. The dispenser tests use a fake whose cassettes are plain members.
 */
#include "DataBaseFixture.h"

#include "BillDBStat.h"
#include "DispStatStorageDB.h"
#include "KioskOfficeException.h"

namespace {

/// A dispenser with Count cassettes and nothing behind them.
class FakeDispenser : public TCustomDispenser {
public:
    // LoadStat is called here because the overrides and m_count are ready by now; during the base
    // constructor neither is.
    FakeDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 count)
        : TCustomDispenser(std::move(storage)), m_count(count)
    {
        LoadStat();
    }
    // The counters are saved as the storage is released, which needs Cassettes and the overrides.
    // Both would be gone by the time the base destructor runs.
    ~FakeDispenser() override { ReleaseStorage(); }

    // Room for four, so the count given to the constructor must not exceed that.
    TCassetteStat Cassettes[4];

    bool GetOpen() override { return true; }
    void SetOpen(bool) override {}
    int GetComPort() override { return 0; }
    void SetComPort(int) override {}
    bool GetExitSensorProtection() override { return false; }
    void SetExitSensorProtection(bool) override {}
    quint8 GetCassetteCount() override { return m_count; }
    TCassetteStat *GetCassette(quint8 index) override { return index < m_count ? &Cassettes[index] : nullptr; }
    TCassetteArray GetCassettes() override
    {
        // Starts with null entries, so places from m_count on stay null.
        TCassetteArray a{};
        for (quint8 i = 0; i < m_count; ++i)
            a[i] = &Cassettes[i];
        return a;
    }
    QString GetVersionText() override { return {}; }
    bool GetBlocked() override { return false; }
    QString GetModelName() override { return QStringLiteral("Fake"); }
    void OpenPort() override {}
    void ClosePort() override {}
    int Dispense(int) override { return 0; }
    int CanDispense(int &) override { return cdPossible; }
    int Reset() override { return 0; }
    void Block() override {}
    bool CanEmpty() override { return false; }
    QString ErrorText(quint8) override { return {}; }

private:
    quint8 m_count;
};

// Fixes the order used in the expected lists. Loaded corresponds to the column Putted, and
// MaxCount to MaxPut.
QList<int> Counters(const TCassetteStat &c)
{
    return {c.Nominal, c.Loaded, c.Requested, c.Dispensed, c.Rejected, c.MaxCount};
}

} // namespace

TEST_F(DataBaseTest, CashboxCounterLivesInTheDatabase)
{
    TDataBaseMan &db = Open();
    auto stat = TBillDBStat::Create(&db);
    // 200 comes from the first row of a new database.
    EXPECT_EQ((QList<int>{stat->Count, stat->Sum, stat->MaxCount, stat->SumLimit}), (QList<int>{0, 0, 200, 0}));
    EXPECT_TRUE(stat->AddBill(500));
    EXPECT_TRUE(stat->AddBill(1000));
    stat->MaxCount = 400;
    stat->SumLimit = 90000;
    stat->Save();

    // A second object gets its values from the row: two bills, 500 + 1000 = 1500, and the limits
    // set above.
    auto again = TBillDBStat::Create(&db);
    EXPECT_EQ((QList<int>{again->Count, again->Sum, again->MaxCount, again->SumLimit}),
              (QList<int>{2, 1500, 400, 90000}));
    again->Clear();
    // Read without a Save in between, so Clear writes by itself. It resets the count and the sum
    // but keeps the limit of 400.
    EXPECT_EQ(Sql().Query("SELECT Count, Sum, `Limit` FROM billstat")[0], (TSqlRow{0u, 0u, 400u}));
    EXPECT_FALSE(QFile::exists(again->FileName));

    // A value the row cannot hold: three tries, then dropped without an exception.
    again->SumLimit = -1;
    // SumLimit is an unsigned column, so the server refuses -1.
    EXPECT_NO_THROW(again->Save());
    int failures = 0;
    for (const QString &l : LogLines())
        failures += l.startsWith("ESqlError\t") ? 1 : 0;
    EXPECT_EQ(failures, 3);

    // No row: the defaults, whatever the object held.
    Sql().Exec("DELETE FROM billstat");
    // The 5 must disappear: without a row Load resets the fields, and MaxCount goes from 400 back
    // to 200.
    again->Count = 5;
    again->Load();
    EXPECT_EQ((QList<int>{again->Count, again->Sum, again->MaxCount, again->SumLimit}), (QList<int>{0, 0, 200, 0}));
}

TEST_F(DataBaseTest, CassetteCountersLiveInTheDatabase)
{
    TDataBaseMan &db = Open();
    {
        FakeDispenser dispenser(std::make_unique<TDispStatStorageDB>(&db), 2);
        EXPECT_EQ(Counters(dispenser.Cassettes[0]), (QList<int>{50, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Counters(dispenser.Cassettes[1]), (QList<int>{100, 0, 0, 0, 0, 0}));
        dispenser.SetCassetteWithMax(1, 500, 100, 300);
        // Stored at once, while the dispenser is still alive.
        EXPECT_EQ(Sql().Query("SELECT Nominal, Putted, MaxPut FROM dispstat WHERE Cassette = 1")[0],
                  (TSqlRow{500u, 100u, 300}));
        dispenser.Cassettes[1].AddCounts(12, 10, 2); // saved when the dispenser goes
    }
    {
        FakeDispenser dispenser(std::make_unique<TDispStatStorageDB>(&db), 2);
        EXPECT_EQ(Counters(dispenser.Cassettes[1]), (QList<int>{500, 100, 12, 10, 2, 300}));
    }

    // A cassette whose row cannot be read keeps its counters; the others load.
    Sql().Exec("INSERT INTO dispstat (Nominal, Cassette) VALUES (5000, 0)");
    // Cassette 0 now has two rows, 50 and 5000, and cassette 2 has a count of 70000.
    Sql().Exec("INSERT INTO dispstat (Nominal, Putted, Cassette) VALUES (200, 70000, 2)");
    auto storage = std::make_unique<TDispStatStorageDB>(&db);
    // The dispenser takes ownership, so this pointer is good for as long as three exists.
    TDispStatStorageDB *store = storage.get();
    FakeDispenser three(std::move(storage), 3);
    // Values found in no row, so counters that Load left alone can be recognised.
    three.Cassettes[0].Reset(77, 7);
    three.Cassettes[2].Reset(88, 8);
    store->Load();
    EXPECT_EQ(Counters(three.Cassettes[0]), (QList<int>{77, 7, 0, 0, 0, 0}));
    EXPECT_EQ(Counters(three.Cassettes[1]), (QList<int>{500, 100, 12, 10, 2, 300}));
    EXPECT_EQ(Counters(three.Cassettes[2]), (QList<int>{88, 8, 0, 0, 0, 0}));
    EXPECT_NO_THROW(store->Save()); // the damaged cassette is logged, the rest written
    // Cassette 2 is written again, 8 replacing 70000, although its row could not be loaded.
    EXPECT_EQ(Sql().Query("SELECT Putted FROM dispstat WHERE Cassette = 2")[0][0].toInt(), 8);
}

TEST_F(DataBaseTest, CassetteStoreNeedsItsManager)
{
    TDispStatStorageDB orphan(nullptr);
    try {
        orphan.Load();
        FAIL() << "no error";
    } catch (const EKioskOffice &e) {
        EXPECT_EQ(e.Message(), "Компоненту \"хранилище диспенсера\" не назначен менеджер базы данных");
    }
    EXPECT_THROW(orphan.Save(), EKioskOffice);

    TDataBaseMan &db = Open();
    // Has a manager but belongs to no dispenser: loading and saving pass quietly, unlike the
    // missing manager above.
    TDispStatStorageDB ownerless(&db);
    EXPECT_NO_THROW(ownerless.Load());
    EXPECT_NO_THROW(ownerless.Save());
    // A dispenser without cassettes is refused during construction.
    EXPECT_THROW(FakeDispenser(std::make_unique<TDispStatStorageDB>(&db), 0), EDispenser);
}
