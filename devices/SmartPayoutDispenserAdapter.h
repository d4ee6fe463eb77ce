#pragma once
// The Smart Payout recycler of the NV200 as the office's dispenser. It has no
// port of its own: it shares the NV200 device with the validator adapter,
// which opens the port and runs INIT. Its two cassettes are bookkeeping slots,
// one per recycled note value; it keeps them in step with the device's counts,
// decides which values the recycler keeps, and turns the device's payout
// progress into cassette counts, OnPayoutProgress, OnDispensed and, when a
// payout ends short, OnError. Main thread only.
#include "DeviceInterfaces.h"
#include "NV200SmartPayout.h"

#include <array>
#include <memory>

class TSmartPayoutDispenserAdatper : public TCustomDispenser {
public:
    /// The command byte of OnError: the payout request.
    static constexpr quint8 kPayoutCommand = 0x46;

    explicit TSmartPayoutDispenserAdatper(std::unique_ptr<TDispenserStatStorage> storage);
    ~TSmartPayoutDispenserAdatper() override;

    std::shared_ptr<TNV200Device> Device;

    bool GetOpen() override;
    void SetOpen(bool value) override;
    int GetComPort() override;
    /// The port is the validator's.
    void SetComPort(int value) override;
    bool GetExitSensorProtection() override { return false; }
    void SetExitSensorProtection(bool) override {}
    quint8 GetCassetteCount() override { return 2; }
    TCassetteStat *GetCassette(quint8 index) override;
    TCassetteArray GetCassettes() override;
    QString GetVersionText() override;
    bool GetBlocked() override { return m_blocked; }
    QString GetModelName() override { return QStringLiteral("ITL SmartPayout"); }
    void OpenPort() override {}
    void ClosePort() override {}
    /// 0 queued; -1 below 1; -2 refused; -3 blocked.
    int Dispense(int amount) override;
    int CanDispense(int &amount) override;
    int Reset() override { return 0; }
    void SetCassette(quint8 index, quint16 nominal, quint16 count) override;
    void SetCassetteWithMax(quint8 index, quint16 nominal, quint16 count, quint16 maxCount) override;
    void Block() override { m_blocked = true; }
    int GetMinNominal() override;
    int GetAvailableSum() override;
    bool CanEmpty() override { return true; }
    void StartLoading() override;
    void StopLoading() override;
    void Empty() override;
    bool IsBusy() override;
    bool HasTotalCapacity() override { return true; }
    /// The maxima of the two cassettes add up to this many notes.
    int GetTotalCapacity() override { return 80; }
    QString ErrorText(quint8 code) override;

    /// Marks the values to recycle (cassettes with room) and, when that changed
    /// while notes are taken, has the device apply it.
    void UpdateRoutes();
    /// Makes the cassettes agree with the device's counts.
    void CorrectCassettes();

private:
    void NoteStored(const TNoteAcceptedArgs &args);
    void PayoutCommand(qint32 planned);
    void PayoutProgress(const TPayoutEventArgs &args);
    void ProgramDone(quint16 program);
    /// The first cassette with that nominal, null when none.
    TCassetteStat *FindCassette(qint32 value);

    std::array<std::unique_ptr<TCassetteStat>, 2> m_cassettes;
    bool m_blocked = false;
    /// The payout this adapter started: asked for, and told to the device.
    bool m_paying = false;
    qint32 m_requested = 0;
    qint32 m_sent = 0;
};
