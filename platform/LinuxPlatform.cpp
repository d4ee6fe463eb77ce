#include "LinuxPlatform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include <csignal>
#include <unistd.h>

namespace platform {

namespace {
IPlatform *g_override = nullptr;
} // namespace

IPlatform &Platform()
{
    if (g_override)
        return *g_override;
    static LinuxPlatform linux;
    return linux;
}

void SetPlatform(IPlatform *p) { g_override = p; }

QString OwnExecutablePath() { return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); }

QString AppDir() { return QFileInfo(OwnExecutablePath()).absolutePath() + u'/'; }

QString NativeFileName(const QString &windowsName)
{
    if (windowsName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return windowsName.left(windowsName.size() - 4);
    if (windowsName.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive))
        return windowsName.left(windowsName.size() - 4) + QStringLiteral(".sh");
    return windowsName;
}

QString ExecutableSibling(const QString &exePath, const QString &extension)
{
    const QFileInfo fi(exePath);
    const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + u'/' + base + extension;
}

QString SerialPortName(int n, const QMap<QString, QString> &portsSection)
{
    const QString key = QStringLiteral("COM%1").arg(n);
    for (auto it = portsSection.cbegin(); it != portsSection.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0 && !it.value().isEmpty())
            return it.value();
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;

QList<ProcessInfo> LinuxPlatform::Processes()
{
    QList<ProcessInfo> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok)
            out.append({pid, ProcessExecutable(pid)});
    }
    return out;
}

QString LinuxPlatform::ProcessExecutable(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool LinuxPlatform::TerminateProcess(qint64 pid) { return ::kill(pid_t(pid), SIGKILL) == 0; }

bool LinuxPlatform::WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (::kill(pid_t(pid), 0) == 0) {
        if (QDateTime::currentMSecsSinceEpoch() >= end)
            return false;
        QThread::msleep(10);
    }
    return true;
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
        QStringList all = QProcess::systemEnvironment();
        all << env;
        p.setEnvironment(all);
    }
    qint64 pid = -1;
    return p.startDetached(&pid) ? pid : -1;
}

qint64 LinuxPlatform::CurrentPid() { return ::getpid(); }

QString LinuxPlatform::CurrentExecutable() { return OwnExecutablePath(); }

void LinuxPlatform::Reboot() { throw EPlatformError(QStringLiteral("reboot is not available")); }

void LinuxPlatform::PowerOff() { throw EPlatformError(QStringLiteral("power-off is not available")); }

std::unique_ptr<INamedEvent> LinuxPlatform::CreateNamedEvent(const QString &, bool, bool) { return nullptr; }

IRegistryStore &LinuxPlatform::Registry()
{
    struct Empty : IRegistryStore {
        bool ReadValue(const QString &, const QString &, QString &) override { return false; }
        bool WriteValue(const QString &, const QString &, const QString &) override { return false; }
        bool DeleteValue(const QString &, const QString &) override { return false; }
    };
    if (!m_registry)
        m_registry = std::make_unique<Empty>();
    return *m_registry;
}

QStringList LinuxPlatform::MacAddresses() { return {}; }
QList<DriveIdentify> LinuxPlatform::IdentifyDrives() { return {}; }
DmiInfo LinuxPlatform::Dmi() { return {}; }
quint32 LinuxPlatform::VolumeSerial(const QString &) { return 0; }
QString LinuxPlatform::SpecialFolderPath(SpecialFolder) { return {}; }

bool LinuxPlatform::SystemLanguageIsRussian() { return QLocale::system().language() == QLocale::Russian; }
QString LinuxPlatform::CurrencySymbol() { return QLocale::system().currencySymbol(); }
int LinuxPlatform::TimeZoneBias()
{
    return -QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()) / 60;
}

} // namespace platform
