#include "MiscFunc.h"

#include "ErrorHandling.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cstdlib>

#ifndef TERVANE_FILE_VERSION
// Used when the build defines no version; GetFileVersion reports it for the running executable.
#define TERVANE_FILE_VERSION "0.0.0.0"
#endif

namespace {
constexpr int kPauseMs = 1000;
constexpr int kWaitMs = 1000;
const QString kNoVersion = QStringLiteral("-.-.-.-");

// Takes the request as a member pointer so that both power calls share one translation: a platform
// error leaves here as EOSError with the same text.
void Power(void (platform::IPlatform::*request)())
{
    try {
        (platform::Platform().*request)();
    } catch (const platform::EPlatformError &e) {
        throw EOSError(e.Text);
    }
}

// Resolves links so that two spellings of one file compare equal. The canonical path is empty for
// a file that does not exist, hence the absolute path instead.
QString SameFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}
} // namespace

void RebootWindows() { Power(&platform::IPlatform::Reboot); }

void ShutdownWindows() { Power(&platform::IPlatform::PowerOff); }

bool IsWow64() { return false; }

// Handlers and slots may run before this returns, so the caller's state can change during the
// call.
void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QString GetAppDir() { return platform::AppDir(); }

QString GetCacheDir() { return GetAppDir() + QStringLiteral("Cache/"); }

QString GetEnvVar(const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); }

// Returns 0 on success, -1 for a "%" without a partner, or the 1-based position of the first name
// that is empty or has no value. With A set and B unset, "%A%/%B%" gives 2. On failure the result
// stays empty. Text and result must be different objects, as the result is cleared first.
int ExpandEnvVars(const QString &text, QString &result)
{
    result.clear();
    QStringList names;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'%', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'%', open + 1);
        if (close < 0)
            return -1;
        names << text.mid(open + 1, close - open - 1);
        pos = close + 1;
    }
    QStringList values;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString value = names[i].isEmpty() ? QString() : GetEnvVar(names[i]);
        if (value.isEmpty())
            return int(i + 1);
        values << value;
    }
    QString expanded = text;
    for (qsizetype i = 0; i < names.size(); ++i)
        expanded.replace(u'%' + names[i] + u'%', values[i], Qt::CaseSensitive);
    result = expanded;
    return 0;
}

QString GetFileVersion(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return kNoVersion;
    if (SameFile(path) == SameFile(platform::OwnExecutablePath()))
        return QStringLiteral(TERVANE_FILE_VERSION);
    return kNoVersion;
}

QString GetAppVersion() { return GetFileVersion(platform::OwnExecutablePath()); }

QString GetSpecialFolderPath(int folderId)
{
    using platform::SpecialFolder;
    // Only the low byte names the folder; flag bits above it are dropped, and an unknown folder
    // gives an empty string.
    switch (folderId & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return platform::Platform().SpecialFolderPath(SpecialFolder::Desktop);
    case CSIDL_LOCAL_APPDATA:
        return platform::Platform().SpecialFolderPath(SpecialFolder::LocalAppData);
    case CSIDL_PROGRAM_FILES:
        return platform::Platform().SpecialFolderPath(SpecialFolder::ProgramFiles);
    default:
        return {};
    }
}

quint32 GetVolumeSerial(const QString &driveLetter) { return platform::Platform().VolumeSerial(driveLetter); }

// The offset is 25569 days, or 2209161600000 ms. Adding the UTC offset makes it local wall-clock
// time, so it can jump when the clock or summer time changes.
qint64 NowMilliseconds()
{
    // The day-count date counts days from 30 December 1899, local time.
    static const qint64 kEpochOffsetMs = QDate(1899, 12, 30).daysTo(QDate(1970, 1, 1)) * 86400000LL;
    const QDateTime now = QDateTime::currentDateTime();
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000 + kEpochOffsetMs;
}

int KillProcessByName(const QString &name)
{
    platform::IPlatform &p = platform::Platform();
    // "updater.exe" names the program that is "updater" here.
    const QString wanted = name.toUpper();
    const QString wantedNative = platform::NativeFileName(name).toUpper();
    const qint64 self = p.CurrentPid();
    int result = 0;
    for (const platform::ProcessInfo &proc : p.Processes()) {
        // Skips this process, which may bear the wanted name itself.
        if (proc.pid == self || proc.executable.isEmpty())
            continue;
        const QString exe = proc.executable.toUpper();
        const QString file = QFileInfo(proc.executable).fileName().toUpper();
        if (file != wanted && exe != wanted && file != wantedNative && exe != wantedNative)
            continue;
        result = p.TerminateProcess(proc.pid) ? 1 : 0;
        // Blocks the caller for one second per matching process.
        QThread::msleep(kPauseMs);
    }
    return result;
}

// Does not return. The new process starts in the same current directory, so relative paths keep
// their meaning.
void RestartSelf()
{
    platform::IPlatform &p = platform::Platform();
    p.StartDetached(p.CurrentExecutable(), {QStringLiteral("/wait"), QString::number(p.CurrentPid())},
                    QDir::currentPath());
    // The day log writes what is still pending before the process goes.
    delete FileLog;
    FileLog = nullptr;
    std::exit(0);
}

void HandleWaitSwitch(const QStringList &args)
{
    platform::IPlatform &p = platform::Platform();
    // Stopping one short of the end keeps args[i + 1] valid; a final "/wait" without a pid is
    // ignored.
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i].toLower() != QStringLiteral("/wait"))
            continue;
        bool ok = false;
        const qint64 pid = args[i + 1].toLongLong(&ok, 10);
        if (!ok)
            continue;
        // Only the instance that asked us to wait: a pid reused by another program is left alone.
        const QString own = p.CurrentExecutable();
        // The test for an empty own path matters because two empty paths would compare equal.
        if (pid > 0 && pid != p.CurrentPid() && !own.isEmpty() && p.ProcessExecutable(pid) == own) {
            p.TerminateProcess(pid);
            p.WaitForProcessEnd(pid, kWaitMs);
        }
        QThread::msleep(kPauseMs);
    }
}

void HandleWaitSwitch() { HandleWaitSwitch(QCoreApplication::arguments().mid(1)); }

// Without recursive only the direct children and the control itself change; a null control is
// ignored.
void EnableControls(QWidget *control, bool enabled, bool recursive)
{
    if (!control)
        return;
    for (QWidget *child : control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (recursive)
            EnableControls(child, enabled, true);
        else
            child->setEnabled(enabled);
    }
    control->setEnabled(enabled);
}

TCustomThread::TCustomThread(bool freeOnTerminate)
{
    // Such a thread must be created with new, since it deletes itself after finishing.
    if (freeOnTerminate)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TCustomThread::~TCustomThread()
{
    Terminate();
    // Blocks until run returns. The loop looks at Terminated() only between calls, so OnExecute
    // has to return for this to end.
    wait();
}

void TCustomThread::RunOnce(std::function<void()> work)
{
    auto *thread = new TCustomThread(true);
    thread->OnRun = [work = std::move(work)](TCustomThread *self) {
        work();
        self->Terminate();
    };
    thread->start();
}

// OnRun is called once, even if termination was already requested; OnExecute is then repeated
// until it is. Without OnExecute the loop sleeps 1 ms a turn rather than spinning.
void TCustomThread::run()
{
    if (OnRun)
        OnRun(this);
    while (!Terminated()) {
        if (OnExecute)
            OnExecute(this);
        else
            QThread::msleep(1);
    }
}
