#pragma once
// The simulated cash devices of the bench, as a person or a test drives them:
// one flavour per kind of kiosk hardware (a validator with a dispenser, or a
// recycler in both roles). Each flavour puts its simulators on
// pseudo-terminals, says how the kiosk's INI file names them, and carries out
// the control's commands on them. Everything runs on the bench's main thread.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

/// The answer of a device to one command of the control.
struct TBenchResult {
    bool Ok = true;
    QString Text;

    static TBenchResult Done(const QString &text) { return {true, text}; }
    static TBenchResult Refused(const QString &text) { return {false, text}; }
};

/// How the kiosk's INI file names the devices and where their ports are.
struct TBenchDeviceSetup {
    QString BillValidator;          ///< device-factory name for Options/BillValidator
    int BillCom = 0;
    QString Dispenser;              ///< device-factory name for Options/Dispenser
    int DispCom = 0;
    QMap<int, QString> Ports;       ///< COM number -> device file, for section Ports
    QMap<QString, QString> Options; ///< further keys of section Options the devices need
    QStringList Description;        ///< one line per device, for the person at the bench
};

/// The simulators keep every frame the host sends, for tests to read; a bench
/// runs for hours, so once a second the frames are counted and let go.
class TFrameSweep : public QObject {
public:
    /// Take empties the simulator's list and gives how many frames it held.
    explicit TFrameSweep(std::function<qsizetype()> take);
    /// Frames seen so far, those not yet swept included.
    qsizetype Count() const;

private:
    std::function<qsizetype()> m_take;
    mutable qsizetype m_count = 0;
    QTimer m_timer;
};

class TBenchDevices {
public:
    virtual ~TBenchDevices() = default;

    /// False when the simulators could not be put on pseudo-terminals.
    virtual bool IsOpen() const = 0;
    virtual TBenchDeviceSetup Setup() const = 0;

    /// Note values (whole currency units) the validator knows, smallest first.
    virtual QList<int> NoteValues() const = 0;
    /// A note of the value is inserted; the validator takes it only when it is enabled for it.
    virtual TBenchResult InsertNote(int value) = 0;
    /// A note the validator cannot recognise is inserted and given back.
    virtual TBenchResult RejectNote() = 0;
    virtual TBenchResult SetJammed(bool jammed) = 0;
    virtual TBenchResult SetCashboxOut(bool out) = 0;

    /// Cassettes (or payout storages) numbered from 1.
    virtual int CassetteCount() const = 0;
    virtual TBenchResult EmptyCassette(int number) = 0;
    /// Puts Count notes into the cassette; a negative count refills it to what it held at the start.
    virtual TBenchResult LoadCassette(int number, int count) = 0;

    /// The devices' state as "key=value" items for the control's status line.
    virtual QStringList Status() const = 0;

protected:
    /// Why no note can go in now (a jam, the cashbox out); empty when one can.
    QString Blocker() const;
    /// The answer to a note: in the validator, or rejected when it is not enabled (counted).
    TBenchResult NoteAnswer(bool enabled, int value);
    static TBenchResult UnknownNote(int value);
    static TBenchResult JamAnswer(bool jammed);
    static TBenchResult CashboxAnswer(bool out);
    /// Refuses a cassette number outside 1 to Count; Done when it is one.
    static TBenchResult CheckCassette(int number, int count);
    static TBenchResult CassetteAnswer(int number, int notes, int value);
    /// Values sorted, without 0 and repeats.
    static QList<int> Distinct(QList<int> values);
    /// "10, 50, 100" for a person.
    static QString ValueList(const QList<int> &values);

    bool m_jammed = false;
    bool m_cashboxOut = false;
    int m_rejected = 0;
};

/// Flavours the bench knows, the default first.
QStringList BenchDeviceFlavours();
/// The simulators of a flavour; null with Error set when it cannot be made.
std::unique_ptr<TBenchDevices> MakeBenchDevices(const QString &flavour, QString &error);
