#pragma once
// The dispenser face of the MD100 recycler, registered as dispenser "MD100".
// Cassette 0 is storage SS1; cassette 1 is SS2 and SS3 together, which the
// initialisation makes hold one nominal. It pays out through the shared
// device and needs the validator role, which opens the port.
#include "DeviceInterfaces.h"
#include "MD100Dispenser.h"

#include <array>
#include <memory>

class QTimer;

/// The class name is spelled so.
class TMD100DispenserAdatper : public TCustomDispenser {
public:
    static constexpr int kFillSizeDelayMs = 500;

    explicit TMD100DispenserAdatper(std::unique_ptr<TDispenserStatStorage> storage = nullptr);
    ~TMD100DispenserAdatper() override;

    bool GetOpen() override;
    void SetOpen(bool value) override;
    int GetComPort() override;
    /// The port is the validator role's.
    void SetComPort(int value) override;
    bool GetExitSensorProtection() override;
    void SetExitSensorProtection(bool value) override;
    quint8 GetCassetteCount() override;
    TCassetteStat *GetCassette(quint8 index) override;
    TCassetteArray GetCassettes() override;
    QString GetVersionText() override;
    bool GetBlocked() override;
    QString GetModelName() override;
    void OpenPort() override;
    void ClosePort() override;
    /// Queues the payout program; the units the plan pays, -1 below 1, -3 blocked.
    int Dispense(int amount) override;
    int CanDispense(int &amount) override;
    int Reset() override;
    /// Resets the cassette with no notes and, 500 ms later, sets the storages to the nominal.
    void SetCassette(quint8 index, quint16 nominal, quint16 count) override;
    void SetCassetteWithMax(quint8 index, quint16 nominal, quint16 count, quint16 maxCount) override;
    void Block() override;
    int GetMinNominal() override;
    int GetAvailableSum() override;
    bool CanEmpty() override;
    void StartLoading() override;
    void StopLoading() override;
    void Empty() override;
    bool IsBusy() override;
    bool HasCassetteCapacity() override;
    int GetCassetteCapacity(quint8 index) override;
    QString ErrorText(quint8 code) override;
    void LoadStat() override;

    TMD100Dispenser *Device() const { return m_device; }
    /// The first cassette with that nominal.
    bool FindCassette(int nominal, quint8 &index) const;
    /// Fill sizes waiting for the timer, (channel, maximum) of SS1..SS3.
    const std::array<std::pair<quint8, quint8>, 3> &PendingFillSizes() const { return m_pending; }

private:
    void NoteRouted(const TMD100RoutedNote &note);
    void NoteDispensed(const TMD100NoteReport &report);
    void ProgramDone(quint16 program);
    void DeviceErrorHandler(int code);
    void Reconcile(int index, quint16 nominal, int deviceCount, const QString &currency);
    void SendFillSizes();
    /// Shared by SetCassette and SetCassetteWithMax: false when nothing may change.
    bool FillSizeChannel(quint8 index, quint16 nominal, int &channel);

    TMD100Dispenser *m_device;
    bool m_blocked = false;
    std::array<std::unique_ptr<TCassetteStat>, 4> m_cassettes;
    std::array<std::pair<quint8, quint8>, 3> m_pending{};
    std::unique_ptr<QTimer> m_fillSizeTimer;
};
