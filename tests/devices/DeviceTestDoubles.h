/*
 * Supplies a validator and a dispenser with fixed answers, so that base class and factory
 * behaviour can be tested without a port. The validator forwards only CanAccept, to its
 * statistics. The dispenser keeps real cassette counters and ties the storage to its own lifetime:
 * it loads at the end of construction and releases at the start of destruction.
 */
#pragma once
// Minimal devices for testing the interfaces and the factory: every
// operation the interface leaves to the driver does nothing.
#include "DeviceInterfaces.h"

class TStubValidator : public TCustomBillValidator {
public:
    using TCustomBillValidator::TCustomBillValidator;
    bool GetEnabled() override { return false; }
    void SetEnabled(bool) override {}
    QString GetIdentificationText() override { return {}; }
    bool GetCassetteRemoved() override { return false; }
    int GetComPort() override { return 0; }
    void SetComPort(int) override {}
    QString GetCurrency() override { return {}; }
    void SetCurrency(const QString &) override {}
    bool GetHandleCassetteOut() override { return false; }
    void SetHandleCassetteOut(bool) override {}
    quint16 GetState() override { return 0; }
    quint8 GetSubState() override { return 0; }
    TBillValidatorIdent GetIdentification() override { return {}; }
    QString GetModelName() override { return QStringLiteral("stub"); }
    bool Open() override { return false; }
    bool Disable() override { return false; }
    // Needs a validator with statistics, as Stat is dereferenced unchecked.
    bool CanAccept() override { return Stat->CanAccept(); }
    QString GetStatusText() override { return {}; }
};

/// A dispenser family with Count cassettes that it owns.
class TStubDispenser : public TCustomDispenser {
public:
    // The count is at most 4, the size of m_cassettes.
    explicit TStubDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 count = 2)
        : TCustomDispenser(std::move(storage)), m_count(count)
    {
        // Called here and not in the base constructor, where virtual calls would not yet reach
        // this class and the cassettes would not exist.
        LoadStat();
    }
    // Must run in this destructor: the cassettes are gone by the time the base destructor starts,
    // and the storage still works with them.
    ~TStubDispenser() override { ReleaseStorage(); }

    bool GetOpen() override { return false; }
    void SetOpen(bool) override {}
    int GetComPort() override { return 0; }
    void SetComPort(int) override {}
    bool GetExitSensorProtection() override { return false; }
    void SetExitSensorProtection(bool) override {}
    quint8 GetCassetteCount() override { return m_count; }
    TCassetteStat *GetCassette(quint8 index) override { return index < m_count ? &m_cassettes[index] : nullptr; }
    TCassetteArray GetCassettes() override
    {
        // Starts with null pointers, so slots past the count stay null: with 2 cassettes, a[2] and
        // a[3] are null.
        TCassetteArray a{};
        for (quint8 i = 0; i < m_count && i < 4; ++i)
            a[i] = &m_cassettes[i];
        return a;
    }
    QString GetVersionText() override { return {}; }
    bool GetBlocked() override { return false; }
    QString GetModelName() override { return QStringLiteral("stub"); }
    void OpenPort() override {}
    void ClosePort() override {}
    int Dispense(int) override { return -1; }
    int CanDispense(int &) override { return cdNotReady; }
    int Reset() override { return 0; }
    void Block() override {}
    bool CanEmpty() override { return false; }
    QString ErrorText(quint8) override { return {}; }

private:
    quint8 m_count;
    // Held by value, so pointers from GetCassette and GetCassettes are valid only while the
    // dispenser lives.
    TCassetteStat m_cassettes[4];
};
