#pragma once
// The bench with a Merkur MD100 note recycler on one ccTalk port, the
// kiosk's validator and dispenser "MD100". Its three storages SS1 to SS3 are
// cassettes 1 to 3. The simulated device has no removable cashbox and no jam
// in its note path; a jam here stops the next payout at its first note.
#include "BenchDevices.h"
#include "MD100Simulator.h"

class TMD100Devices : public TBenchDevices {
public:
    static constexpr int kCom = 1;
    /// What the storages hold at the start.
    static constexpr int kStartNotes[3] = {20, 10, 10};

    TMD100Devices();

    bool IsOpen() const override;
    TBenchDeviceSetup Setup() const override;
    QList<int> NoteValues() const override;
    TBenchResult InsertNote(int value) override;
    TBenchResult RejectNote() override;
    TBenchResult SetJammed(bool jammed) override;
    TBenchResult SetCashboxOut(bool out) override;
    int CassetteCount() const override { return 3; }
    TBenchResult EmptyCassette(int number) override;
    TBenchResult LoadCassette(int number, int count) override;
    QStringList Status() const override;

    TMD100Simulator &Device() { return m_device; }

private:
    /// Channel (1 to 16) of a note value; 0 when the device has none.
    int ChannelOf(int value) const;

    TMD100Simulator m_device;
    TFrameSweep m_frames;
};
