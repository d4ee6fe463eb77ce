#pragma once
// The bill-validator face of the MD100 recycler, registered as validator
// "MD100". The work is the shared device's; this role opens the port and
// starts the device's initialisation, so the MD100 must be the configured
// validator for the dispenser role to work too.
#include "DeviceInterfaces.h"
#include "MD100Dispenser.h"

class TMD100ValidatorAdapter : public TCustomBillValidator {
public:
    /// Takes the shared device; its country code starts as "RUS", and the
    /// device compares its channels' two-letter codes with it, so BillCountryCode
    /// must hold the notes' two-letter code (RU) for any note to be accepted.
    explicit TMD100ValidatorAdapter(std::unique_ptr<TBillStat> stat = nullptr);
    ~TMD100ValidatorAdapter() override;

    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    QString GetIdentificationText() override;
    /// One of the device's last two events is the removed-cashbox error.
    bool GetCassetteRemoved() override;
    int GetComPort() override;
    void SetComPort(int value) override;
    QString GetCurrency() override;
    void SetCurrency(const QString &code) override;
    bool GetHandleCassetteOut() override;
    void SetHandleCassetteOut(bool value) override;
    /// Result A and B of the device's last event; 255 and 0 once the initialisation has given up.
    quint16 GetState() override;
    quint8 GetSubState() override;
    TBillValidatorIdent GetIdentification() override;
    QString GetModelName() override;
    bool Open() override;
    /// Queues the disable program; true at once.
    bool Disable() override;
    bool CanAccept() override;
    /// Empty while all is well; says so when the initialisation gave up.
    QString GetStatusText() override;

    TMD100Dispenser *Device() const { return m_device; }

private:
    void NoteRouted(const TMD100RoutedNote &note);
    /// After the first initialisation: the note of an earlier run told, then OnIdentified.
    void EndStartCheck();
    void NoteEscrow(const TBillInfo &info);
    void NoteReturned();
    void NoteStacked(const TMD100NoteReport &report);
    bool Loading() const;

    TMD100Dispenser *m_device;
    bool m_handleCassetteOut = true;
    /// Nominal announced through OnBillEscrow and not yet settled, 0 when none.
    quint16 m_announced = 0;
};
