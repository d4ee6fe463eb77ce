#include "LinuxPlatform.h"

#include "AtaIdentify.h"
#include "FileRegistryStore.h"
#include "PosixNamedEvent.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Neither owned nor synchronised: the object must outlive its use here, and it should be set while
// no other thread calls Platform(). Null brings back the built-in instance.
IPlatform *g_override = nullptr;
} // namespace

IPlatform &Platform()
{
    if (g_override)
        return *g_override;
    // Built on the first call that finds no override; C++ makes this initialisation thread-safe.
    static LinuxPlatform instance;
    return instance;
}

void SetPlatform(IPlatform *p) { g_override = p; }

namespace {
// The link text as the kernel gives it; a file replaced or removed while it runs
// shows " (deleted)", which is not part of its name.
QString ReadExeLink(const QString &link)
{
    // readlink adds no terminating zero, so the text is built from the returned length. A result
    // of zero or less covers a process that has gone, a kernel thread without an executable and a
    // link we may not read.
    char buf[4096];
    const ssize_t n = ::readlink(link.toLocal8Bit().constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    QString target = QString::fromLocal8Bit(buf, int(n));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString ReadSysText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}
} // namespace

QString OwnExecutablePath() { return ReadExeLink(QStringLiteral("/proc/self/exe")); }

// The closing slash is part of the contract: RegistryDir appends "registry/" directly to it.
QString AppDir() { return QFileInfo(OwnExecutablePath()).absolutePath() + u'/'; }

// "Tool.EXE" becomes "Tool" and "run.bat" becomes "run.sh"; other names pass through unchanged.
QString NativeFileName(const QString &windowsName)
{
    if (windowsName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return windowsName.left(windowsName.size() - 4);
    if (windowsName.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive))
        return windowsName.left(windowsName.size() - 4) + QStringLiteral(".sh");
    return windowsName;
}

// Only the last suffix is replaced, and extension must bring its own dot: "/opt/a.b.exe" with
// ".ini" gives "/opt/a.b.ini".
QString ExecutableSibling(const QString &exePath, const QString &extension)
{
    const QFileInfo fi(exePath);
    const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + u'/' + base + extension;
}

QString FolderAlias(const QString &folder)
{
    // A descriptor of the folder at a number of its own: /proc/self/fd/<n>
    // is a link that the kernel resolves to that folder, the same text in
    // every run. The number lies far above what the program opens itself.
    constexpr int kAliasDescriptor = 767;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    if (fd != kAliasDescriptor) {
        // Taken by something else (a second call holds its own folder there: replace that).
        static bool held = false;
        if (!held && ::fcntl(kAliasDescriptor, F_GETFD) != -1) {
            ::close(fd);
            return {};
        }
        const int got = ::dup3(fd, kAliasDescriptor, O_CLOEXEC);
        ::close(fd);
        if (got != kAliasDescriptor)
            return {};
        held = true;
    }
    return QStringLiteral("/proc/self/fd/%1").arg(kAliasDescriptor);
}

// A non-empty entry in portsSection wins, whatever its letter case. Otherwise the number shifts
// down by one, since Linux counts from zero: COM3 becomes /dev/ttyS2.
QString SerialPortName(int n, const QMap<QString, QString> &portsSection)
{
    if (n < 1) // port 0 is the INI default: no port configured
        return {};
    const QString key = QStringLiteral("COM%1").arg(n);
    for (auto it = portsSection.cbegin(); it != portsSection.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0 && !it.value().isEmpty())
            return it.value();
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QStringList ReadMacAddresses(const QString &netRoot)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$"));
    QList<QPair<int, QString>> found;
    const QDir dir(netRoot);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = dir.filePath(name) + u'/';
        // Virtual interfaces (lo, bridges, tunnels, ifb) have no device behind them.
        const QFileInfo device(base + QStringLiteral("device"));
        // exists() follows links and is false for a dangling one, so isSymLink() keeps interfaces
        // whose device link has no reachable target.
        if (!device.exists() && !device.isSymLink())
            continue;
        bool ok = false;
        const int ifindex = ReadSysText(base + QStringLiteral("ifindex")).toInt(&ok);
        const QString address = ReadSysText(base + QStringLiteral("address"));
        // The pattern takes exactly six bytes, which drops interfaces with an empty or longer
        // hardware address.
        if (!ok || !form.match(address).hasMatch())
            continue;
        found.append({ifindex, address.toUpper().replace(u':', u'-')});
    }
    // Ordering by the kernel's interface index makes the list independent of interface names;
    // equal indexes keep their directory order.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &f : found)
        out << f.second;
    return out;
}

// Takes the first eight hex digits once the dashes are gone: "1234-ABCD" gives 0x1234ABCD, and a
// long UUID is cut the same way. Zero stands for no usable serial.
quint32 VolumeSerialFromUuid(const QString &uuid)
{
    QString digits = uuid;
    digits.remove(u'-');
    if (digits.size() < 8)
        return 0;
    bool ok = false;
    const quint32 serial = digits.left(8).toUInt(&ok, 16);
    return ok ? serial : 0;
}

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::LinuxPlatform(const LinuxPlatformPaths &paths) : m_paths(paths) {}
LinuxPlatform::~LinuxPlatform() = default;

// Only numeric names in /proc are processes. One may end between the listing and the link read, so
// an entry can carry an empty path.
QList<ProcessInfo> LinuxPlatform::Processes()
{
    QList<ProcessInfo> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            out.append({pid, ProcessExecutable(pid)});
    }
    return out;
}

QString LinuxPlatform::ProcessExecutable(qint64 pid)
{
    if (pid <= 0)
        return {};
    return ReadExeLink(QStringLiteral("/proc/%1/exe").arg(pid));
}

// kill() with 0 or a negative id signals whole process groups or everything: never.
bool LinuxPlatform::TerminateProcess(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0; }

// Polls, because waitpid works only for our own children. The state is checked before the
// deadline, so a timeout of zero or less still makes one full check.
bool LinuxPlatform::WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + std::max(timeoutMs, 0);
    for (;;) {
        // Signal 0 only tests for existence. Any error but ESRCH, such as EPERM for another user's
        // process, means it still exists.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        // A zombie has ended; only its parent's reaping is missing.
        const QString stat = ReadSysText(QStringLiteral("/proc/%1/stat").arg(pid));
        // The line reads "pid (name) state ..." and the name may itself contain blanks and
        // brackets, so the last bracket is the one to find. In "42 (a) b) Z 1" the state Z stands
        // two characters after it.
        const qsizetype close = stat.lastIndexOf(u')');
        if (close > 0 && close + 2 < stat.size() && (stat[close + 2] == u'Z' || stat[close + 2] == u'X'))
            return true;
        if (QDateTime::currentMSecsSinceEpoch() >= end)
            return false;
        QThread::msleep(10);
    }
}

qint64 LinuxPlatform::StartDetached(const QString &program, const QStringList &args, const QString &workDir,
                                    const QStringList &env)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    if (!env.isEmpty()) {
        // Starts from our own environment, because setProcessEnvironment replaces the whole set
        // and the child would otherwise lose PATH and the rest.
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : env) {
            const qsizetype eq = entry.indexOf(u'=');
            // An entry without a name or without "=" is skipped. Only the first "=" splits, so
            // "A=b=c" sets A to "b=c".
            if (eq > 0)
                all.insert(entry.left(eq), entry.mid(eq + 1));
        }
        p.setProcessEnvironment(all);
    }
    qint64 pid = -1;
    return p.startDetached(&pid) ? pid : -1;
}

qint64 LinuxPlatform::CurrentPid() { return ::getpid(); }

QString LinuxPlatform::CurrentExecutable() { return OwnExecutablePath(); }

// Blocks until the command ends, for up to about 35 seconds. A normal return means the command
// accepted the request, not that the machine is already down, so callers go on running for a
// while.
void LinuxPlatform::Power(const QString &verb)
{
    // Forced as the kiosk always asked: no inhibitor or logged-in user can hold it back.
    QProcess p;
    p.start(m_paths.powerCommand, {verb, QStringLiteral("--check-inhibitors=no"), QStringLiteral("--no-wall")});
    if (!p.waitForStarted(5000))
        throw EPlatformError(QStringLiteral("%1 %2: %3").arg(m_paths.powerCommand, verb, p.errorString()));
    if (!p.waitForFinished(30000)) {
        // The short wait after the kill lets the child be reaped before p is destroyed.
        p.kill();
        p.waitForFinished(1000);
        throw EPlatformError(QStringLiteral("%1 %2: no answer").arg(m_paths.powerCommand, verb));
    }
    // The exit code is valid only after a normal exit, so a crash is tested first. The command's
    // own error text is preferred over the generic message.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QString text = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (text.isEmpty())
            text = QStringLiteral("%1 %2 failed with exit code %3").arg(m_paths.powerCommand, verb).arg(p.exitCode());
        throw EPlatformError(text);
    }
}

void LinuxPlatform::Reboot() { Power(QStringLiteral("reboot")); }

void LinuxPlatform::PowerOff() { Power(QStringLiteral("poweroff")); }

std::unique_ptr<INamedEvent> LinuxPlatform::CreateNamedEvent(const QString &name, bool, bool initialState)
{
    return std::make_unique<PosixNamedEvent>(name, initialState);
}

QString LinuxPlatform::RegistryDir() const
{
    if (!m_paths.registryDir.isEmpty())
        return m_paths.registryDir;
    const QString env = qEnvironmentVariable("TERVANE_REGISTRY_DIR");
    if (!env.isEmpty())
        return env;
    return AppDir() + QStringLiteral("registry/");
}

// The lock keeps two threads from each creating a store. The folder is settled at the first call;
// a later change of the environment variable alters RegistryDir() but not this store. The
// reference is good as long as this platform object lives.
IRegistryStore &LinuxPlatform::Registry()
{
    std::lock_guard guard(m_registryLock);
    if (!m_registry)
        m_registry = std::make_unique<FileRegistryStore>(RegistryDir());
    return *m_registry;
}

QStringList LinuxPlatform::MacAddresses() { return ReadMacAddresses(m_paths.sysfsRoot + QStringLiteral("/class/net")); }

QList<DriveIdentify> LinuxPlatform::IdentifyDrives()
{
    // Drive numbers 0 to 15 are sda to sdp, as PhysicalDrive0 to 15 were.
    QList<DriveIdentify> out;
    // A missing letter leaves a gap and does not shift the numbers: with only sda and sdc present,
    // the drives are 0 and 2.
    for (int n = 0; n < 16; ++n) {
        const QString dev = m_paths.devRoot + QStringLiteral("/sd") + QChar(u'a' + n);
        if (!QFileInfo::exists(dev))
            continue;
        // Packet devices such as optical drives reject the plain identify command, so an empty
        // answer leads to a second try with the packet form.
        QByteArray data = AtaIdentify(dev, false);
        if (data.isEmpty())
            data = AtaIdentify(dev, true);
        if (!data.isEmpty())
            out.append({n, data});
    }
    return out;
}

// Each field is read separately, so a file that is absent or closed to this user leaves just its
// own field empty.
DmiInfo LinuxPlatform::Dmi()
{
    const QString base = m_paths.sysfsRoot + QStringLiteral("/class/dmi/id/");
    DmiInfo info;
    info.biosCaption = ReadSysText(base + QStringLiteral("bios_version"));
    info.biosSerial = ReadSysText(base + QStringLiteral("product_serial"));
    info.productUuid = ReadSysText(base + QStringLiteral("product_uuid")).toUpper();
    info.boardSerial = ReadSysText(base + QStringLiteral("board_serial"));
    return info;
}

QStringList LinuxPlatform::MediaSerials()
{
    QStringList out;
    const QDir dir(m_paths.sysfsRoot + QStringLiteral("/block"));
    // Sorting by name gives the serials a repeatable order.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString base = dir.filePath(name) + u'/';
        // Loop, RAM and similar virtual disks have no device entry.
        if (!QFileInfo(base + QStringLiteral("device")).exists())
            continue;
        QString serial;
        // The first file that opens ends the search, even if it is empty. Only line ends are cut,
        // so padding blanks stay in the serial.
        for (const QString &file : {QStringLiteral("device/serial"), QStringLiteral("serial")}) {
            QFile f(base + file);
            if (f.open(QIODevice::ReadOnly)) {
                serial = QString::fromLocal8Bit(f.readAll());
                while (serial.endsWith(u'\n'))
                    serial.chop(1);
                break;
            }
        }
        if (serial.isEmpty()) {
            // SCSI/SATA: the unit serial number page, 4 bytes of head then the text.
            QFile f(base + QStringLiteral("device/vpd_pg80"));
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray page = f.readAll();
                if (page.size() > 4) {
                    // Bytes 2 and 3 hold the text length, high byte first, and it is capped by
                    // what was really read: a stated length of 20 in a 12-byte page yields 8
                    // characters.
                    const int len = std::min<int>((quint8(page[2]) << 8) | quint8(page[3]), int(page.size()) - 4);
                    serial = QString::fromLatin1(page.mid(4, len));
                }
            }
        }
        if (!serial.isEmpty())
            out << serial;
    }
    return out;
}

// Finds the UUID link whose block device holds the root file system and derives the serial from
// the link's name. "C:\", "c:" and "C" are all accepted. Zero also results when root has no
// matching block device, as with an overlay.
quint32 LinuxPlatform::VolumeSerial(const QString &drive)
{
    // Only the system drive exists here: C is the root file system.
    QString letter = drive;
    letter.remove(u':').remove(u'\\').remove(u'/');
    if (letter.compare(QStringLiteral("C"), Qt::CaseInsensitive) != 0)
        return 0;
    struct stat root {};
    if (::stat("/", &root) != 0)
        return 0;
    const QDir byUuid(m_paths.devRoot + QStringLiteral("/disk/by-uuid"));
    // The entries are links to block devices, which QDir lists only with the System filter.
    for (const QString &uuid : byUuid.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        struct stat dev {};
        // stat follows the link, so st_rdev is the number of the device itself, to be compared
        // with st_dev, the device on which "/" lives.
        if (::stat(byUuid.filePath(uuid).toLocal8Bit().constData(), &dev) == 0 && S_ISBLK(dev.st_mode) &&
            dev.st_rdev == root.st_dev)
            return VolumeSerialFromUuid(uuid);
    }
    return 0;
}

QString LinuxPlatform::SpecialFolderPath(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::LocalAppData:
        // The generic location carries no application name, so callers get the folder shared by
        // all programs of the user.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case SpecialFolder::ProgramFiles:
        return QStringLiteral("/usr/local");
    case SpecialFolder::Desktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    }
    return {};
}

bool LinuxPlatform::SystemLanguageIsRussian() { return QLocale::system().language() == QLocale::Russian; }
QString LinuxPlatform::CurrencySymbol() { return QLocale::system().currencySymbol(); }
// Minutes to add to local time to reach UTC, hence the minus sign: a zone three hours ahead has an
// offset of 10800 seconds and gives -180.
int LinuxPlatform::TimeZoneBias()
{
    // The standard-time bias, as the time-zone information gave it: summer time does not change it.
    return -QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTime()) / 60;
}

} // namespace platform
