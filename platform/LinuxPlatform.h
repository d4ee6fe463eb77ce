#pragma once
#include "Platform.h"

namespace platform {

/// The Linux implementation of the platform layer.
class LinuxPlatform : public IPlatform {
public:
    LinuxPlatform();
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

    std::unique_ptr<INamedEvent> CreateNamedEvent(const QString &name, bool manualReset,
                                                  bool initialState) override;
    IRegistryStore &Registry() override;

    QStringList MacAddresses() override;
    QList<DriveIdentify> IdentifyDrives() override;
    DmiInfo Dmi() override;
    quint32 VolumeSerial(const QString &drive) override;
    QString SpecialFolderPath(SpecialFolder folder) override;

    bool SystemLanguageIsRussian() override;
    QString CurrencySymbol() override;
    int TimeZoneBias() override;

private:
    std::unique_ptr<IRegistryStore> m_registry;
};

} // namespace platform
