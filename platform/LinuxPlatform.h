#pragma once
#include "Platform.h"

#include <mutex>

namespace platform {

/// Where the Linux platform reads and what it runs; tests point these at fake folders and scripts.
struct LinuxPlatformPaths {
    QString sysfsRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    /// Asked for reboot and power-off: "<powerCommand> reboot|poweroff --check-inhibitors=no --no-wall".
    QString powerCommand = QStringLiteral("systemctl");
    /// Registry folder; empty: env TERVANE_REGISTRY_DIR, else <executable folder>/registry/.
    QString registryDir;
};

/// The Linux implementation of the platform layer.
class LinuxPlatform : public IPlatform {
public:
    LinuxPlatform();
    explicit LinuxPlatform(const LinuxPlatformPaths &paths);
    ~LinuxPlatform() override;

    QList<ProcessInfo> Processes() override;
    QString ProcessExecutable(qint64 pid) override;
    bool TerminateProcess(qint64 pid) override;
    bool WaitForProcessEnd(qint64 pid, int timeoutMs) override;
    qint64 StartDetached(const QString &program, const QStringList &args, const QString &workDir,
                         const QStringList &env) override;
    qint64 CurrentPid() override;
    QString CurrentExecutable() override;

    void Reboot() override;
    void PowerOff() override;

    /// A POSIX named semaphore (see PosixNamedEvent); raises EPlatformError when it cannot be made.
    std::unique_ptr<INamedEvent> CreateNamedEvent(const QString &name, bool manualReset,
                                                  bool initialState) override;
    IRegistryStore &Registry() override;

    QStringList MacAddresses() override;
    QList<DriveIdentify> IdentifyDrives() override;
    DmiInfo Dmi() override;
    QStringList MediaSerials() override;
    quint32 VolumeSerial(const QString &drive) override;
    QString SpecialFolderPath(SpecialFolder folder) override;

    bool SystemLanguageIsRussian() override;
    QString CurrencySymbol() override;
    int TimeZoneBias() override;

    /// The registry folder in use.
    QString RegistryDir() const;

private:
    void Power(const QString &verb);

    LinuxPlatformPaths m_paths;
    std::mutex m_registryLock;
    std::unique_ptr<IRegistryStore> m_registry;
};

} // namespace platform
