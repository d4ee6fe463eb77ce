#pragma once
// Both roles of one NV200 with its Smart Payout on the simulator: the
// validator and the dispenser adapter on the shared device, the real
// threaded serial link on a pseudo-terminal, and everything they raise kept.
#include "EventWait.h"
#include "LogCapture.h"
#include "NV200Simulator.h"
#include "NV200ValidatorAdapter.h"
#include "SerialPorts.h"
#include "SmartPayoutDispenserAdapter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>

/// Keeps the cassettes as they were at each save.
class TRecordingStorage : public TDispenserStatStorage {
public:
    struct TSaved {
        quint16 Nominal, Loaded, Rejected, Dispensed, Requested, MaxCount;
    };
    std::vector<std::array<TSaved, 2>> Saves;

    void Save() override
    {
        std::array<TSaved, 2> now{};
        for (quint8 i = 0; i < 2; ++i)
            if (const TCassetteStat *c = Dispenser ? Dispenser->GetCassette(i) : nullptr)
                now[i] = {c->Nominal, c->Loaded, c->Rejected, c->Dispensed, c->Requested, c->MaxCount};
        Saves.push_back(now);
    }
};

class NV200Rig : public ::testing::Test {
protected:
    static constexpr int kPort = 7;

    /// The roles made, the port opened; with a dispenser the device is in payout mode.
    void Make(bool withDispenser = true)
    {
        ASSERT_TRUE(sim.IsOpen());
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), sim.PortName()}});
        validator = std::make_unique<TNV200ValidatorAdapter>(
            std::make_unique<TBillStat>(dir.filePath(QStringLiteral("billstat.bin"))));
        validator->OnBillStacked = [this](quint16 n) { stacked << n; };
        validator->OnBillEscrow = [this](quint16 n) { escrow << n; };
        validator->OnBillReturned = [this](quint16 n) { returned << n; };
        validator->OnIdentified = [this](TCustomBillValidator *) { ++identified; };
        if (withDispenser) {
            auto store = std::make_unique<TRecordingStorage>();
            storage = store.get();
            dispenser = std::make_unique<TSmartPayoutDispenserAdatper>(std::move(store));
            dispenser->OnDispensed = [this](TCustomDispenser *, qint32 amount) { dispensed << amount; };
            dispenser->OnError = [this](TCustomDispenser *, quint8 command, quint8 code) {
                errors << std::pair<int, int>{command, code};
            };
            dispenser->OnPayoutProgress = [this](TCustomDispenser *, qint32 sent, qint32 confirmed) {
                progress << std::pair<qint32, qint32>{sent, confirmed};
            };
        }
        validator->SetComPort(kPort);
        validator->Open();
    }

    /// Made, and INIT has ended.
    void Up(bool withDispenser = true)
    {
        Make(withDispenser);
        ASSERT_TRUE(WaitUntil([&] { return identified > 0 && !Device().Running(); }, 20000)) << "never identified";
    }

    TNV200Device &Device() { return *validator->Device; }

    /// Acceptance on, as the office switches it on for a payment.
    void Accept()
    {
        validator->SetEnabled(true);
        ASSERT_TRUE(WaitUntil([&] { return sim.Enabled() && Device().Running() == 0 && !Device().ProgramsWaiting(); }, 10000));
    }

    /// Waits until the device has polled the simulator this many more times.
    bool WaitPolls(int polls, int timeoutMs = 5000)
    {
        const int until = sim.Polls + polls;
        return WaitUntil([&] { return sim.Polls >= until; }, timeoutMs);
    }

    /// No program runs or waits.
    bool WaitQuiet(int timeoutMs = 10000)
    {
        return WaitUntil([&] { return Device().Running() == 0 && !Device().ProgramsWaiting() && !Device().Busy(); },
                         timeoutMs);
    }

    TLogCapture log;
    QTemporaryDir dir;
    TNV200Simulator sim;
    std::unique_ptr<TNV200ValidatorAdapter> validator;
    std::unique_ptr<TSmartPayoutDispenserAdatper> dispenser;
    TRecordingStorage *storage = nullptr;
    int identified = 0;
    QList<quint16> stacked, escrow, returned;
    QList<qint32> dispensed;
    QList<std::pair<int, int>> errors;
    QList<std::pair<qint32, qint32>> progress;

    void TearDown() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("TERVANE_SHOW_LOG"))
            for (const QString &line : log.Lines())
                std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        // The office lets go of the validator first; the device lives until both are gone.
        validator.reset();
        PumpFor(20);
    }
};
