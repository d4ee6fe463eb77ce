#pragma once
// An IPlatform for tests: nothing reaches the machine. Power and termination
// requests are recorded; identification data and processes are set by the test.
#include "Platform.h"

#include <mutex>

namespace platform {

/// A registry held in memory; key and value names ignore case.
class MemoryRegistryStore : public IRegistryStore {
public:
    bool ReadValue(const QString &key, const QString &name, QString &value) override;
    bool WriteValue(const QString &key, const QString &name, const QString &value) override;
    bool DeleteValue(const QString &key, const QString &name) override;
    /// Every value as "key\\name" (lower case) -> value.
    QMap<QString, QString> Values() const;

private:
    mutable std::mutex m_lock;
    QMap<QString, QString> m_values;
};

class FakeNamedEvent : public INamedEvent {
public:
    void Set() override { ++setCount; state = true; }
    void Reset() override { state = false; }
    int setCount = 0;
    bool state = false;
};

class FakePlatform : public IPlatform {
public:
    QList<ProcessInfo> Processes() override;
    QString ProcessExecutable(qint64 pid) override;
    /// Records the pid and drops it from the process list.
    bool TerminateProcess(qint64 pid) override;
    bool WaitForProcessEnd(qint64 pid, int timeoutMs) override;
    /// Records the request; returns nextStartPid.
    qint64 StartDetached(const QString &program, const QStringList &args, const QString &workDir,
                         const QStringList &env) override;
    qint64 CurrentPid() override { return currentPid; }
    QString CurrentExecutable() override { return currentExecutable; }

    /// Record the request; raise EPlatformError(powerRefusal) when it is set.
    void Reboot() override;
    void PowerOff() override;

    /// The event is kept in namedEvents (by name) so a test can look at it after its owner is gone.
    std::unique_ptr<INamedEvent> CreateNamedEvent(const QString &name, bool manualReset,
                                                  bool initialState) override;
    IRegistryStore &Registry() override { return registry; }

    QStringList MacAddresses() override { return macs; }
    QList<DriveIdentify> IdentifyDrives() override { return drives; }
    DmiInfo Dmi() override { return dmi; }
    QStringList MediaSerials() override { return mediaSerials; }
    quint32 VolumeSerial(const QString &drive) override;
    QString SpecialFolderPath(SpecialFolder folder) override { return specialFolders.value(int(folder)); }

    bool SystemLanguageIsRussian() override { return russian; }
    QString CurrencySymbol() override { return currency; }
    int TimeZoneBias() override { return timeZoneBias; }

    struct StartRequest {
        QString program;
        QStringList args;
        QString workDir;
        QStringList env;
    };

    // What the test sets.
    QList<ProcessInfo> processes;
    qint64 currentPid = 1000;
    QString currentExecutable = QStringLiteral("/opt/tervane/tervane");
    qint64 nextStartPid = 2000;
    QString powerRefusal; ///< non-empty: Reboot/PowerOff raise this text
    QStringList macs;
    QList<DriveIdentify> drives;
    DmiInfo dmi;
    QStringList mediaSerials;
    quint32 volumeSerial = 0; ///< of drive C
    QMap<int, QString> specialFolders;
    bool russian = true;
    QString currency = QStringLiteral("руб.");
    int timeZoneBias = -180;
    MemoryRegistryStore registry;

    // What the code under test asked for.
    int rebootRequests = 0;
    int powerOffRequests = 0;
    QList<qint64> terminated;
    QList<qint64> waitedFor;
    QList<StartRequest> started;
    QMap<QString, std::shared_ptr<FakeNamedEvent>> namedEvents;
};

/// Installs a fake for the lifetime of a test and puts the real platform back afterwards.
class ScopedFakePlatform {
public:
    ScopedFakePlatform() { SetPlatform(&fake); }
    ~ScopedFakePlatform() { SetPlatform(nullptr); }
    FakePlatform fake;
};

} // namespace platform
