#pragma once
// The bench's default hardware: a CashCode bill validator (CCNET) and a Puloon
// LCDM-2000 dispenser with two cassettes, each simulator on a pseudo-terminal.
#include "BenchDevices.h"
#include "CCNetSimulator.h"
#include "PuloonSimulator.h"

class TCashCodePuloonDevices : public TBenchDevices {
public:
    static constexpr int kBillCom = 1;
    static constexpr int kDispCom = 2;
    /// What the cassettes hold at the start: notes of 100 and of 500.
    static constexpr int kStartNotes = 50;

    TCashCodePuloonDevices();

    bool IsOpen() const override;
    TBenchDeviceSetup Setup() const override;
    QList<int> NoteValues() const override;
    TBenchResult InsertNote(int value) override;
    TBenchResult RejectNote() override;
    TBenchResult SetJammed(bool jammed) override;
    TBenchResult SetCashboxOut(bool out) override;
    int CassetteCount() const override;
    TBenchResult EmptyCassette(int number) override;
    TBenchResult LoadCassette(int number, int count) override;
    QStringList Status() const override;

    TCCNetSimulator &Validator() { return m_validator; }
    TPuloonSimulator &Dispenser() { return m_dispenser; }

private:
    /// Bill type of a note value in the validator's table; -1 when it has none.
    int BillTypeOf(int value) const;
    QString ValidatorState() const;

    TCCNetSimulator m_validator;
    TPuloonSimulator m_dispenser;
    TFrameSweep m_frames;
};
