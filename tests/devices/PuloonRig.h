/*
 * Joins one driver to one simulator, so that a test can call the driver, wait for the line to fall
 * quiet and compare frames and events. The constructor does the whole setup and opens the port
 * last, once the port map and callbacks are in place. Disp stays null when the factory gives no
 * TDispenser, so tests check it before use.
 */
#pragma once
// A Puloon driver made through the factory, on the serial port of a
// simulated dispenser, with every event it raises recorded.
#include "DeviceFactory.h"
#include "DispenserUnit.h"
#include "EventWait.h"
#include "PuloonSimulator.h"
#include "SerialPorts.h"

#include <QStringList>

#include <functional>
#include <memory>

struct TPuloonModelCase {
    const char *factoryName;
    TPuloonSimulator::Model model;
};

inline const char *ModelNameOf(TPuloonSimulator::Model m)
{
    switch (m) {
    case TPuloonSimulator::Model::LCDM1000: return "LCDM1000";
    case TPuloonSimulator::Model::LCDM2000: return "LCDM2000";
    case TPuloonSimulator::Model::ECDM200: return "ECDM200";
    }
    return "";
}

class TPuloonRig {
public:
    explicit TPuloonRig(TPuloonSimulator::Model model, std::unique_ptr<TDispenserStatStorage> storage = nullptr)
        : Sim(model)
    {
        RegisterDeviceDrivers();
        std::unique_ptr<TCustomDispenser> made = DeviceFactory.CreateDispenser(ModelNameOf(model), std::move(storage));
        // The object has one owner at the end: made lets go of it only if the cast worked, and
        // otherwise deletes it on return.
        Disp.reset(dynamic_cast<TDispenser *>(made.get()));
        if (Disp)
            made.release();
        else
            return;
        SetSerialPortMap({{QStringLiteral("COM7"), Sim.PortPath()}});
        Disp->SetComPort(7);
        Disp->OnDispensed = [this](TCustomDispenser *, qint32 amount) {
            Events << QStringLiteral("dispensed %1").arg(amount);
        };
        Disp->OnError = [this](TCustomDispenser *, quint8 command, quint8 code) {
            // Both numbers are two hex digits, so command 45h with code 3 reads "error 45 03".
            Events << QStringLiteral("error %1 %2").arg(command, 2, 16, QChar(u'0')).arg(code, 2, 16, QChar(u'0'));
        };
        Disp->OpenPort();
    }

    /// The exchange has ended on both sides.
    bool Settle(int timeoutMs = 3000)
    {
        return WaitUntil([this] { return Disp->GetLinkState() != dsSend && Disp->GetLinkState() != dsReceive &&
                                     Sim.Idle(); },
                     timeoutMs);
    }

    /// Cassettes loaded alike on both sides.
    void Load(int k, quint16 nominal, quint16 notes)
    {
        Disp->SetCassette(quint8(k), nominal, notes);
        Sim.Cassettes[size_t(k)].Nominal = nominal;
        Sim.Cassettes[size_t(k)].Notes = notes;
    }

    /// Frames the simulator received, as "E60" style: command letter and data.
    QStringList Commands() const
    {
        QStringList out;
        // Cuts three bytes in front and two behind, then prints hex: 04 50 02 45 36 30 03 16
        // becomes "453630".
        for (const QByteArray &f : Sim.Frames)
            out << QString::fromLatin1(f.mid(3, f.size() - 5).toHex().toUpper());
        return out;
    }

    // Declared before Disp, so it is built first and destroyed after the driver that uses its
    // port.
    TPuloonSimulator Sim;
    std::unique_ptr<TDispenser> Disp;
    QStringList Events;
};
