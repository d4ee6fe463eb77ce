#pragma once
// The bench with an ITL NV200 validator and its Smart Payout recycler on one
// eSSP port, the kiosk's validator "NV200" and dispenser "SmartPayout". The
// recycler's notes of 100 and of 500 stand for cassettes 1 and 2.
#include "BenchDevices.h"
#include "NV200Simulator.h"

class TNV200Devices : public TBenchDevices {
public:
    static constexpr int kCom = 1;
    /// What the recycler holds at the start: notes of 100 and of 500.
    static constexpr int kStartNotes[2] = {20, 10};
    static constexpr quint32 kCassetteValues[2] = {100, 500};

    TNV200Devices();

    bool IsOpen() const override;
    TBenchDeviceSetup Setup() const override;
    QList<int> NoteValues() const override;
    TBenchResult InsertNote(int value) override;
    TBenchResult RejectNote() override;
    TBenchResult SetJammed(bool jammed) override;
    TBenchResult SetCashboxOut(bool out) override;
    int CassetteCount() const override { return 2; }
    TBenchResult EmptyCassette(int number) override;
    TBenchResult LoadCassette(int number, int count) override;
    QStringList Status() const override;

    TNV200Simulator &Device() { return m_device; }

private:
    /// Channel (from 1) of a note value; 0 when the device has none.
    int ChannelOf(int value) const;
    bool Accepting(int channel) const;

    TNV200Simulator m_device;
    TFrameSweep m_frames;
};
