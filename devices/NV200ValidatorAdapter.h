#pragma once
// The NV200 as the office's bill validator. It shares the NV200 device with
// the Smart Payout dispenser adapter and is the role that brings it up: Open
// opens the port and INIT follows. Notes that reach the cashbox are counted
// in Stat, those the recycler keeps are not; both credit the player unless
// the operator is loading the recycler. Notes moved from the recycler to the
// cashbox by an empty are counted without credit. Main thread only.
#include "DeviceInterfaces.h"
#include "NV200SmartPayout.h"

#include <QElapsedTimer>

#include <memory>

class TNV200ValidatorAdapter : public TCustomBillValidator {
public:
    explicit TNV200ValidatorAdapter(std::unique_ptr<TBillStat> stat);
    ~TNV200ValidatorAdapter() override;

    std::shared_ptr<TNV200Device> Device;

    bool GetEnabled() override;
    /// Switching on waits for the end of INIT and of the start check, like the device itself.
    void SetEnabled(bool value) override;
    /// INIT and the start check have ended: OnIdentified has been raised.
    bool Ready() const { return Device->Initialised() && !InStartCheck(); }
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
    void Polled();
    void EndStartCheck();

    bool m_handleCassetteOut = true;
    // InStartCheck(): from Open until what the device held when it was opened
    // has been dealt with: a note in escrow goes back, a note it still stacks
    // is booked without a fresh escrow (the run before announced it), and the
    // office hears OnIdentified only after it.
    bool m_identifyPending = false;
    QElapsedTimer m_startClock;
    /// The nominal of a note sent back by the start check, raised as returned when it is out.
    quint16 m_startReturn = 0;
    /// The nominal announced through OnBillEscrow and not yet stacked or returned, 0 for none.
    quint16 m_escrow = 0;
};
