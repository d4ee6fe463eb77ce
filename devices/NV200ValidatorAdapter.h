#pragma once
// The NV200 as the office's bill validator. It shares the NV200 device with
// the Smart Payout dispenser adapter and is the role that brings it up: Open
// opens the port and INIT follows. Notes that reach the cashbox are counted
// in Stat, those the recycler keeps are not; both credit the player unless
// the operator is loading the recycler. Notes moved from the recycler to the
// cashbox by an empty are counted without credit. Main thread only.
#include "DeviceInterfaces.h"
#include "NV200SmartPayout.h"

#include <memory>

class TNV200ValidatorAdapter : public TCustomBillValidator {
public:
    explicit TNV200ValidatorAdapter(std::unique_ptr<TBillStat> stat);
    ~TNV200ValidatorAdapter() override;

    std::shared_ptr<TNV200Device> Device;

    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    QString GetIdentificationText() override;
    bool GetCassetteRemoved() override;
    int GetComPort() override;
    void SetComPort(int value) override;
    QString GetCurrency() override;
    void SetCurrency(const QString &code) override;
    bool GetHandleCassetteOut() override { return m_handleCassetteOut; }
    void SetHandleCassetteOut(bool value) override { m_handleCassetteOut = value; }
    quint16 GetState() override;
    quint8 GetSubState() override;
    TBillValidatorIdent GetIdentification() override;
    QString GetModelName() override { return QStringLiteral("ITL NV200"); }
    /// Opens the port; INIT runs once it is open, and OnIdentified ends it. True.
    bool Open() override;
    /// Queues DISABLE; true at once.
    bool Disable() override;
    bool CanAccept() override;
    QString GetStatusText() override { return QStringLiteral("---"); }

private:
    void NoteAccepted(const TNoteAcceptedArgs &args);
    void NoteEscrow(const TNV200ChannelInfo &channel);
    void NoteReturned(const TNV200ChannelInfo &channel);
    void EmptyProgress(const TPayoutEventArgs &args);
    void ProgramDone(quint16 program);
    bool Crediting() const;

    bool m_handleCassetteOut = true;
    /// The nominal announced through OnBillEscrow and not yet stacked or returned, 0 for none.
    quint16 m_escrow = 0;
};
