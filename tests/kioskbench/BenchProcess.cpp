/*
 * Runs the bench program in a temporary folder, sends it commands through a socket there and
 * gathers what it prints. Start has to succeed before commands are sent. The path of the kiosk
 * copy ties the rest together: the INI file is named after it, and the destructor finds leftover
 * kiosk processes by it.
 */
#include "BenchProcess.h"

#include "BenchControlServer.h"
#include "EventWait.h"
#include "LinuxPlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

TBenchProcess::TBenchProcess(const QStringList &args, const QStringList &env)
{
    m_folder = m_dir.filePath(QStringLiteral("bench"));
    // Twelve hex digits of a random UUID keep benches that run side by side from finding each
    // other's kiosks.
    m_name = QStringLiteral("tervane_b") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    m_process.setProgram(QStringLiteral(KIOSK_BENCH));
    m_process.setArguments(QStringList{QStringLiteral("--folder"), m_folder, QStringLiteral("--kiosk-name"), m_name,
                                       QStringLiteral("--no-window")} +
                           args);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Only the first equals sign splits: "A=b=c" sets A to "b=c".
    for (const QString &kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    m_process.setProcessEnvironment(e);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

TBenchProcess::~TBenchProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The bench goes first, so that it cannot start another kiosk after the list below is
        // taken.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Whatever still runs the copy was started through this bench. The
    // machine's processes, also while a test has a fake platform installed.
    platform::LinuxPlatform p;
    for (qint64 pid : KioskProcesses())
        if (p.TerminateProcess(pid))
            p.WaitForProcessEnd(pid, 5000);
}

QString TBenchProcess::KioskCopy() const { return QDir(m_folder).filePath(m_name); }
QString TBenchProcess::IniFile() const { return KioskCopy() + QStringLiteral(".ini"); }
QString TBenchProcess::SocketPath() const { return QDir(m_folder).filePath(QStringLiteral("control.sock")); }

bool TBenchProcess::Start(int timeoutMs)
{
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;
    // An early exit ends the wait too, so the state is checked again afterwards.
    return WaitUntil([&] { return Output().contains(QStringLiteral("Bench ready")) || m_process.state() == QProcess::NotRunning; },
                     timeoutMs) &&
           m_process.state() != QProcess::NotRunning;
}

QString TBenchProcess::Output()
{
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}

QString TBenchProcess::Send(const QString &command)
{
    QString reply;
    TBenchControlServer::Send(SocketPath(), command, reply, 10000);
    return reply;
}

QString TBenchProcess::StatusValue(const QString &key)
{
    for (const QString &item : Send(QStringLiteral("status")).split(u' '))
        if (item.startsWith(key + u'='))
            return item.mid(key.size() + 1);
    return {};
}

bool TBenchProcess::WaitForStatus(const QString &item, int timeoutMs)
{
    return WaitUntil([&] { return Send(QStringLiteral("status")).split(u' ').contains(item); }, timeoutMs);
}

bool TBenchProcess::WaitForEnd(int timeoutMs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    // Collects what was printed up to the end, for later calls.
    Output();
    return ended;
}

QList<qint64> TBenchProcess::KioskProcesses() const
{
    QList<qint64> pids;
    platform::LinuxPlatform machine;
    for (const platform::ProcessInfo &proc : machine.Processes())
        if (proc.executable == KioskCopy())
            pids << proc.pid;
    return pids;
}
