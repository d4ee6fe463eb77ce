/*
 * Checks that the factory makes the device registered under a name and hands it the statistics or
 * storage object passed in. Three cases fill a local TDeviceFactory with stub classes, so they
 * depend on no other registration; the last works on the shared DeviceFactory after
 * RegisterDeviceDrivers. The class that was made is told by dynamic_cast, and the release of a
 * passed object by a flag its destructor sets.
 */
#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "DeviceTestDoubles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A second type derived from the stub, so that a cast shows which registration made an object.
class TOtherValidator : public TStubValidator {
public:
    using TStubValidator::TStubValidator;
};

/// Tells when it is freed.
class TWatchedStat : public TBillStat {
public:
    // The flag belongs to the test and has to outlive this object, because the destructor writes
    // through the pointer.
    TWatchedStat(bool *freed) : TBillStat(QStringLiteral("/nonexistent/billstat.bin")), m_freed(freed) {}
    ~TWatchedStat() override { *m_freed = true; }

private:
    bool *m_freed;
};

} // namespace

TEST(DeviceFactory, NamesAreCaseInsensitiveAndFirstRegistrationStays)
{
    TDeviceFactory f;
    EXPECT_EQ(f.RegisterValidator<TStubValidator>(QStringLiteral("CashCode")), 0);
    EXPECT_EQ(f.RegisterValidator<TOtherValidator>(QStringLiteral("NV200")), 1);
    // Differs from the first name only in case, so it is refused with -1; an accepted name returns
    // its index in its list.
    EXPECT_EQ(f.RegisterValidator<TOtherValidator>(QStringLiteral("CASHCODE")), -1);
    EXPECT_EQ(f.RegisterDispenser<TStubDispenser>(QStringLiteral("LCDM1000")), 0);
    EXPECT_EQ(f.RegisterDispenser<TStubDispenser>(QStringLiteral("MD100")), 1);
    EXPECT_EQ(f.RegisterValidator<TOtherValidator>(QStringLiteral("MD100")), 2); // lists are separate
    EXPECT_EQ(f.Validators(), QStringList({"CashCode", "NV200", "MD100"}));

    // Declared outside the loop because each validator still writes it when it dies at the end of
    // a pass.
    bool freed = false;
    for (const char *name : {"cashcode", "CASHCODE", "CashCode"}) {
        auto v = f.CreateValidator(QString::fromLatin1(name), std::make_unique<TWatchedStat>(&freed));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_NE(dynamic_cast<TStubValidator *>(v.get()), nullptr);
        // The cast above would also succeed for a TOtherValidator, which derives from the stub;
        // this one proves that the refused registration replaced nothing.
        EXPECT_EQ(dynamic_cast<TOtherValidator *>(v.get()), nullptr);
        EXPECT_NE(dynamic_cast<TWatchedStat *>(v->Stat.get()), nullptr);
    }
    auto d = f.CreateDispenser(QStringLiteral("Lcdm1000"), nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->Storage, nullptr);
}

TEST(DeviceFactory, UnknownNameGivesNoneAndFreesTheStatistics)
{
    TDeviceFactory f;
    f.RegisterDispenser<TStubDispenser>(QStringLiteral("LCDM1000"));
    bool freed = false;
    // The name is registered, but only as a dispenser, so the validator lookup must miss it.
    EXPECT_EQ(f.CreateValidator(QStringLiteral("LCDM1000"), std::make_unique<TWatchedStat>(&freed)), nullptr);
    EXPECT_TRUE(freed);

    struct TWatchedStorage : TDispenserStatStorage {
        bool *f;
        explicit TWatchedStorage(bool *f) : f(f) {}
        ~TWatchedStorage() override { *f = true; }
    };
    // The first half left the flag true, so without this the last check would prove nothing.
    freed = false;
    EXPECT_EQ(f.CreateDispenser(QStringLiteral("ECDM200"), std::make_unique<TWatchedStorage>(&freed)), nullptr);
    EXPECT_TRUE(freed);
}

TEST(DeviceFactory, ValidatorWithoutStatisticsGetsTheFileCounter)
{
    TDeviceFactory f;
    f.RegisterValidator<TStubValidator>(QStringLiteral("CashCode"));
    auto v = f.CreateValidator(QStringLiteral("cashcode"), std::make_unique<TBillStat>(QStringLiteral("/nonexistent/x.bin")));
    ASSERT_NE(v, nullptr);
    // The TBillStat passed in must arrive in Stat with its file name unchanged.
    EXPECT_EQ(v->Stat->FileName, QStringLiteral("/nonexistent/x.bin"));

    int stacked = 0;
    TCustomBillValidator *identified = nullptr;
    v->SetOnBillStacked([&](quint16 n) { stacked = n; });
    v->SetOnIdentified([&](TCustomBillValidator *s) { identified = s; });
    EXPECT_TRUE(bool(v->GetOnBillStacked()));
    // Calls the stored handlers directly, with no device involved; they capture the locals above
    // by reference.
    v->GetOnBillStacked()(500);
    v->GetOnIdentified()(v.get());
    EXPECT_EQ(stacked, 500);
    EXPECT_EQ(identified, v.get());
}

TEST(DeviceFactory, StartUpRegistersTheCashCodeDriverOnce)
{
    RegisterDeviceDrivers();
    RegisterDeviceDrivers();
    EXPECT_EQ(DeviceFactory.Validators().count(QStringLiteral("CashCode")), 1);
    for (const char *name : {"cashcode", "CASHCODE"}) {
        auto v = DeviceFactory.CreateValidator(QString::fromLatin1(name),
                                               std::make_unique<TBillStat>(QStringLiteral("/nonexistent/b.bin")));
        // A failed creation ends here too, since casting a null pointer gives null, so v is not
        // dereferenced below.
        ASSERT_NE(dynamic_cast<TBillCashCode *>(v.get()), nullptr) << name;
        EXPECT_EQ(v->GetModelName(), QStringLiteral("CashCode CCNet"));
        EXPECT_FALSE(v->GetEnabled());
        EXPECT_TRUE(v->GetHandleCassetteOut());
        EXPECT_EQ(v->GetCurrency(), QStringLiteral("RUS"));
    }
}
