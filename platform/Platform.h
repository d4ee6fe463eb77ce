#pragma once
// The one layer between the kiosk and the operating system for what only
// Windows had: processes, power, the watchdog event, the registry, network
// adapters, disk and board identification and file-name forms.
// Everything else calls through Platform(); tests install a fake with SetPlatform.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace platform {

/// An operating-system request that was refused; the text is the system's own.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const QString &text) : std::runtime_error(text.toStdString()), Text(text) {}
    QString Text;
};

struct ProcessInfo {
    qint64 pid = 0;
    QString executable; ///< full path from /proc/<pid>/exe; empty when unreadable
};

/// A manual- or auto-reset event another program can wait on.
class INamedEvent {
public:
    virtual ~INamedEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
};

/// Small key/value store standing in for the HKLM keys.
/// Keys are paths like "Software/LumivexSession"; values are texts.
class IRegistryStore {
public:
    virtual ~IRegistryStore() = default;
    virtual bool ReadValue(const QString &key, const QString &name, QString &value) = 0;
    virtual bool WriteValue(const QString &key, const QString &name, const QString &value) = 0;
    virtual bool DeleteValue(const QString &key, const QString &name) = 0;
};

/// One physical drive that answered IDENTIFY: its number and the raw 512 bytes.
struct DriveIdentify {
    int driveNumber = 0;
    QByteArray identify; ///< 256 little-endian 16-bit words
};

/// Board, BIOS and product data (from /sys/class/dmi/id); empty where unreadable.
struct DmiInfo {
    QString biosCaption;
    QString biosSerial;
    QString productUuid;
    QString boardSerial;
};

enum class SpecialFolder { LocalAppData, ProgramFiles, Desktop };

class IPlatform {
public:
    virtual ~IPlatform() = default;

    // Processes
    virtual QList<ProcessInfo> Processes() = 0;
    virtual QString ProcessExecutable(qint64 pid) = 0;
    /// Ends the process at once (as TerminateProcess did); false when refused.
    virtual bool TerminateProcess(qint64 pid) = 0;
    /// True when the process has ended within TimeoutMs.
    virtual bool WaitForProcessEnd(qint64 pid, int timeoutMs) = 0;
    /// Starts Program detached; Env entries "NAME=value" are added to ours.
    /// Returns the pid, or -1 when it could not be started.
    virtual qint64 StartDetached(const QString &program, const QStringList &args,
                                 const QString &workDir = {}, const QStringList &env = {}) = 0;
    virtual qint64 CurrentPid() = 0;
    virtual QString CurrentExecutable() = 0;

    // Power: forced; a refusal raises EPlatformError with the system's text.
    virtual void Reboot() = 0;
    virtual void PowerOff() = 0;

    // The watchdog event; raises EPlatformError when it cannot be made.
    virtual std::unique_ptr<INamedEvent> CreateNamedEvent(const QString &name, bool manualReset,
                                                          bool initialState) = 0;

    virtual IRegistryStore &Registry() = 0;

    // Identification
    /// MAC addresses of the physical adapters in ifindex order, "XX-XX-XX-XX-XX-XX".
    virtual QStringList MacAddresses() = 0;
    /// IDENTIFY data of every drive that answered, in drive order.
    virtual QList<DriveIdentify> IdentifyDrives() = 0;
    virtual DmiInfo Dmi() = 0;
    /// Serial numbers of the physical disks as the disks report them (untrimmed), in device order.
    virtual QStringList MediaSerials() = 0;
    /// 32-bit serial of the system volume (from the root file system's UUID), 0 when unreadable.
    virtual quint32 VolumeSerial(const QString &drive) = 0;
    virtual QString SpecialFolderPath(SpecialFolder folder) = 0;

    // Locale
    virtual bool SystemLanguageIsRussian() = 0;
    virtual QString CurrencySymbol() = 0;
    /// Minutes, UTC minus local standard time.
    virtual int TimeZoneBias() = 0;
};

/// The platform in use: the Linux one unless a test installed another.
IPlatform &Platform();
/// Installs P (not owned) or, with nullptr, goes back to the Linux platform.
void SetPlatform(IPlatform *p);

// File-name forms: Windows names map here once.
/// Full path of the running executable, from /proc/self/exe.
QString OwnExecutablePath();
/// Folder of the running executable with a trailing "/".
QString AppDir();
/// "updater.exe" -> "updater", "selfupdate.bat" -> "selfupdate.sh", others unchanged.
QString NativeFileName(const QString &windowsName);
/// The executable's path with its extension replaced (".ini", ".elf"); a path
/// without extension gets it appended.
QString ExecutableSibling(const QString &exePath, const QString &extension);
/// One fixed text, the same in every run, that names Folder for the rest of
/// this run, wherever the current folder goes and wherever Folder is later
/// moved or copied (the next run names its own folder by the same text).
/// For a library that makes every path absolute and stores it, as the
/// embedded database writes its file paths into its redo log. Empty when the
/// folder cannot be held. One folder per process: a second call replaces the first.
QString FolderAlias(const QString &folder);
/// Serial port N: key "COM<N>" of section Ports when given, else /dev/ttyS<N-1>;
/// empty for N below 1.
QString SerialPortName(int n, const QMap<QString, QString> &portsSection);

// Pieces of the Linux platform that read files, kept apart so tests can point them at fake folders.
/// MACs of the physical interfaces under NetRoot (normally /sys/class/net): an interface
/// counts when it has a "device" link; ordered by ifindex; "XX-XX-XX-XX-XX-XX".
QStringList ReadMacAddresses(const QString &netRoot);
/// The first 8 hexadecimal digits of a file-system UUID (hyphens dropped) as a 32-bit
/// number: "1b4e28ba-2fa1-..." -> 0x1B4E28BA, a FAT "ABCD-1234" -> 0xABCD1234; 0 when malformed.
quint32 VolumeSerialFromUuid(const QString &uuid);

} // namespace platform
