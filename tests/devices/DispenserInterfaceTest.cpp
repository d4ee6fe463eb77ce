/*
 * Tests the cassette counters and the part of the dispenser that is common to its models:
 * ownership of the storage, loading, saving, sums and the payout event. The dispenser passes its
 * cassette pointers to the storage on loading and asks it to save after a cassette is set and
 * again on destruction. The counting storage records both, writing the number of saves to an int
 * in the test, because the last save comes while the storage itself is being destroyed.
 */
#include "DeviceTestDoubles.h"

#include <gtest/gtest.h>

namespace {

/// Counts what the dispenser asks of its store and sees the cassettes it is given.
class TCountingStorage : public TDispenserStatStorage {
public:
    explicit TCountingStorage(int *saves) : m_saves(saves) {}
    void LoadCassettes(TCassetteArray &cassettes) override
    {
        // Copies the pointers, not the counters; they are valid as long as the dispenser lives.
        loaded = cassettes;
        // Gives cassette 0 a nominal of 100, so the test can tell that loading reached the
        // dispenser's own counters.
        if (cassettes[0])
            cassettes[0]->SetCounters(100, 50, 0, 0, 0, 0);
    }
    void Save() override { ++*m_saves; }
    TCassetteArray loaded{};

private:
    int *m_saves;
};

} // namespace

TEST(CassetteStat, AvailableNeverNegative)
{
    struct Case {
        quint16 loaded, dispensed, rejected;
        // Loaded less dispensed and rejected, but at least 0: 10 - 7 - 5 would be -2 and gives 0,
        // while 10 - 7 - 2 gives 1.
        int expected;
    } cases[] = {{10, 7, 5, 0}, {10, 7, 2, 1}, {0, 0, 0, 0}, {65535, 0, 0, 65535}};
    for (const Case &c : cases) {
        TCassetteStat s;
        s.SetCounters(500, c.loaded, 0, c.dispensed, c.rejected, 0);
        EXPECT_EQ(s.GetAvailable(), c.expected) << c.loaded << "/" << c.dispensed << "/" << c.rejected;
    }
}

TEST(CassetteStat, ResetKeepsCapacityAndCountersWrap)
{
    TCassetteStat s;
    // The arguments are nominal, loaded, requested, dispensed, rejected and maximum count.
    s.SetCounters(100, 5, 6, 7, 8, 90);
    s.Reset(500, 100);
    EXPECT_EQ(s.Nominal, 500);
    EXPECT_EQ(s.Loaded, 100);
    EXPECT_EQ(s.Requested + s.Dispensed + s.Rejected, 0);
    EXPECT_EQ(s.MaxCount, 90);
    s.ResetWithMax(200, 10, 40);
    EXPECT_EQ(s.MaxCount, 40);
    s.AddCounts(65535, 2, 3);
    s.AddCounts(2, 0, 0);
    // The counter has 16 bits: 65535 + 2 = 65537, which wraps to 1.
    EXPECT_EQ(s.Requested, 1);
    s.AddLoaded(65535);
    // ResetWithMax loaded 10, and 10 + 65535 = 65545 wraps to 9.
    EXPECT_EQ(s.Loaded, 9);
}

TEST(Dispenser, StorageSeesCassettesOnLoadAndSavesOnLoadingAndDestruction)
{
    int saves = 0;
    auto storage = std::make_unique<TCountingStorage>(&saves);
    // Ownership moves to the dispenser on the next line; this pointer is good only until disp is
    // reset.
    TCountingStorage *raw = storage.get();
    auto disp = std::make_unique<TStubDispenser>(std::move(storage));
    EXPECT_EQ(raw->Dispenser, disp.get());
    EXPECT_EQ(raw->loaded[0], disp->GetCassette(0));
    // The stub has two cassettes, so the third slot is null.
    EXPECT_EQ(raw->loaded[2], nullptr);
    EXPECT_EQ(disp->GetCassette(0)->Nominal, 100);

    disp->GetCassette(1)->SetCounters(200, 9, 9, 9, 9, 77);
    disp->SetCassette(1, 500, 100);
    const TCassetteStat *c = disp->GetCassette(1);
    EXPECT_EQ(c->Nominal, 500);
    EXPECT_EQ(c->Loaded, 100);
    EXPECT_EQ(c->Requested + c->Dispensed + c->Rejected, 0);
    EXPECT_EQ(c->MaxCount, 77);
    // Only SetCassette saved; writing the counters directly two statements earlier did not.
    EXPECT_EQ(saves, 1);
    disp->SetCassetteWithMax(0, 1000, 20, 30);
    EXPECT_EQ(disp->GetCassette(0)->MaxCount, 30);
    EXPECT_EQ(saves, 2);
    // Index 3 is outside the two cassettes. The refused call must not save either, or the final
    // count would be 4.
    EXPECT_THROW(disp->SetCassette(3, 100, 1), EDispenser);
    disp.reset();
    EXPECT_EQ(saves, 3);
}

TEST(Dispenser, NullStorageGivesPlainStore)
{
    TStubDispenser disp(nullptr);
    ASSERT_NE(disp.Storage, nullptr);
    // The substitute store must also know its dispenser.
    EXPECT_EQ(disp.Storage->Dispenser, &disp);
    disp.SetCassette(0, 100, 5);
    EXPECT_EQ(disp.GetCassette(0)->Loaded, 5);
}

TEST(Dispenser, StorageClassMakesStoreForNewDispenser)
{
    TCustomDispenser *seen = nullptr;
    // A storage class is a callable that gets the new dispenser and returns its store.
    TDispenserStatStorageClass cls = [&seen](TCustomDispenser *owner) {
        seen = owner;
        return std::make_unique<TDispenserStatStorage>(owner);
    };
    // Hands the callable to the base constructor and does nothing else, so the store must come
    // from there. It has no cassettes, which makes GetLastCassetteIndex raise below.
    struct TFromClass : TCustomDispenser {
        explicit TFromClass(const TDispenserStatStorageClass &c) : TCustomDispenser(c) {}
        bool GetOpen() override { return false; }
        void SetOpen(bool) override {}
        int GetComPort() override { return 0; }
        void SetComPort(int) override {}
        bool GetExitSensorProtection() override { return false; }
        void SetExitSensorProtection(bool) override {}
        quint8 GetCassetteCount() override { return 0; }
        TCassetteStat *GetCassette(quint8) override { return nullptr; }
        TCassetteArray GetCassettes() override { return {}; }
        QString GetVersionText() override { return {}; }
        bool GetBlocked() override { return false; }
        QString GetModelName() override { return {}; }
        void OpenPort() override {}
        void ClosePort() override {}
        int Dispense(int) override { return -1; }
        int CanDispense(int &) override { return cdNotReady; }
        int Reset() override { return 0; }
        void Block() override {}
        bool CanEmpty() override { return false; }
        QString ErrorText(quint8) override { return {}; }
    } disp(cls);
    EXPECT_EQ(seen, &disp);
    EXPECT_EQ(disp.Storage->Dispenser, &disp);
    try {
        disp.GetLastCassetteIndex();
        FAIL() << "no exception";
    } catch (const EDispenser &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Для класса не задано количество кассет"));
    }
}

TEST(Dispenser, MinNominalAndAvailableSumCountOnlyCassettesWithNotes)
{
    TStubDispenser disp(nullptr, 2);
    EXPECT_EQ(disp.GetLastCassetteIndex(), 1);
    disp.GetCassette(0)->SetCounters(500, 5, 0, 2, 0, 0);
    // 4 - 3 - 1 leaves no notes, so this cassette's lower nominal of 100 is ignored. The other has
    // 5 - 2 = 3 notes of 500, hence 1500.
    disp.GetCassette(1)->SetCounters(100, 4, 0, 3, 1, 0);
    EXPECT_EQ(disp.GetMinNominal(), 500);
    EXPECT_EQ(disp.GetAvailableSum(), 1500);
    disp.GetCassette(0)->SetCounters(500, 5, 0, 5, 0, 0);
    EXPECT_EQ(disp.GetMinNominal(), 0);
    EXPECT_EQ(disp.GetAvailableSum(), 0);

    int paid = -1;
    TCustomDispenser *sender = nullptr;
    // No handler is set yet, and the call must simply return.
    disp.DoDispensed(700);
    disp.OnDispensed = [&](TCustomDispenser *s, qint32 amount) {
        sender = s;
        paid = amount;
    };
    disp.DoDispensed(700);
    EXPECT_EQ(sender, &disp);
    EXPECT_EQ(paid, 700);
}
