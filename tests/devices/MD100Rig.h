#pragma once
// The MD100 recycler's roles on a simulated device: the simulator on a
// pseudo-terminal mapped to serial port 9, both adapters sharing one device
// through the real link, a scratch cashbox counter, and everything the
// adapters report, in order.
#include "EventWait.h"
#include "ExceptionHook.h"
#include "LogCapture.h"
#include "MD100DispenserAdapter.h"
#include "MD100Simulator.h"
#include "Md100ValidatorAdapter.h"
#include "SerialPorts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class MD100Rig {
public:
    static constexpr int kPort = 9;
    /// Short enough for the tests of failures, long enough for the simulator's sequences.
    static constexpr int kWaitMs = 2500;

    MD100Rig()
    {
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), Sim.PortName()}});
        SetExceptionReceiver([this](const QString &where, const QString &what) { Fatal << where + u' ' + what; });
    }
    ~MD100Rig()
    {
        Dispenser.reset();
        Validator.reset();
        SetExceptionReceiver(nullptr);
    }

    /// Both roles, as the office makes them; Open starts the initialisation.
    void Make(bool dispenserRole = true)
    {
        Validator = std::make_unique<TMD100ValidatorAdapter>(TBillStat::Create(Dir.filePath(QStringLiteral("billstat.bin"))));
        if (dispenserRole)
            Dispenser = std::make_unique<TMD100DispenserAdatper>(nullptr);
        Device()->WaitTimeoutMs = kWaitMs;
        Validator->SetCurrency(QStringLiteral("RU"));
        Validator->SetComPort(kPort);
        Validator->OnBillStacked = [this](quint16 n) { Stacked << n; Order << QStringLiteral("stacked %1").arg(n); };
        Validator->OnBillEscrow = [this](quint16 n) { Order << QStringLiteral("escrow %1").arg(n); };
        Validator->OnBillReturned = [this](quint16 n) { Order << QStringLiteral("returned %1").arg(n); };
        Validator->OnIdentified = [this](TCustomBillValidator *) { ++Identified; };
        if (Dispenser) {
            Dispenser->OnDispensed = [this](TCustomDispenser *, qint32 amount) {
                Dispensed << amount;
                Order << QStringLiteral("dispensed %1").arg(amount);
            };
            Dispenser->OnError = [this](TCustomDispenser *, quint8 command, quint8 code) {
                Errors << command * 256 + code;
                Order << QStringLiteral("error %1/%2").arg(command).arg(code);
            };
            Dispenser->OnPayoutProgress = [this](TCustomDispenser *, qint32 sent, qint32 confirmed) {
                Progress << QStringLiteral("%1/%2").arg(sent).arg(confirmed);
            };
        }
    }
    /// Made and initialised.
    bool Start(bool dispenserRole = true)
    {
        Make(dispenserRole);
        Validator->Open();
        return WaitUntil([&] { return Device()->Initialised && Identified > 0 && Idle(); }, 10000);
    }
    /// Acceptance on, as the office asks for it.
    bool Enable()
    {
        Validator->SetEnabled(true);
        return WaitUntil([&] { return Sim.Accepting() && Device()->Accepting && Idle(); }, 10000);
    }
    /// No program runs or waits, no request is outstanding, the simulator has said all.
    bool Idle() const
    {
        TMD100Dispenser *d = Device();
        return d->Running == 0 && d->ProgramsQueued() == 0 && !d->Busy() && Sim.Settled();
    }
    TMD100Dispenser *Device() const { return Validator->Device(); }
    /// The note reaches the device and the validator role reports it.
    bool Insert(int channel)
    {
        const int before = Stacked.size();
        return Sim.InsertNote(channel) && WaitUntil([&] { return Stacked.size() > before; }, 5000);
    }
    /// Lines written so far with the text, every pending line written first.
    int LogCount(const QString &text)
    {
        if (FileLog)
            FileLog->Flush(0, 0);
        return Log.Count(text);
    }

    TLogCapture Log;
    QTemporaryDir Dir;
    TMD100Simulator Sim;
    std::unique_ptr<TMD100ValidatorAdapter> Validator;
    std::unique_ptr<TMD100DispenserAdatper> Dispenser;
    QList<quint16> Stacked;
    QList<qint32> Dispensed;
    QList<int> Errors;
    QStringList Progress;
    QStringList Order;
    QStringList Fatal;
    int Identified = 0;
};
