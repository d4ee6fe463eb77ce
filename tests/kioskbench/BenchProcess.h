#pragma once
// The bench as a person starts it: kiosk_bench in a process of its own, in a
// folder of the test's, with a kiosk copy under a name no other test uses.
// The test talks to it through its control socket, as a script would.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TBenchProcess {
public:
    /// Extra arguments go to kiosk_bench after --folder, --kiosk-name and --no-window.
    explicit TBenchProcess(const QStringList &args = {}, const QStringList &env = {});
    ~TBenchProcess();

    /// Starts it and waits for its ready line; false when it ended or never got ready.
    bool Start(int timeoutMs = 30000);
    QString Folder() const { return m_folder; }
    QString KioskName() const { return m_name; }
    QString KioskCopy() const;
    QString IniFile() const;
    QString SocketPath() const;

    /// One command through the control socket; its reply line.
    QString Send(const QString &command);
    /// Polls "status" until Item (as "key=value") is in it.
    bool WaitForStatus(const QString &item, int timeoutMs = 10000);
    /// The value of one key=value item of the status line; empty when absent.
    QString StatusValue(const QString &key);

    /// Everything it printed so far.
    QString Output();
    /// Waits for its end; false when it is still running after TimeoutMs.
    bool WaitForEnd(int timeoutMs = 20000);
    int ExitCode() const { return m_process.exitCode(); }
    qint64 Pid() const { return m_process.processId(); }
    QProcess &Process() { return m_process; }

    /// Pids of the processes that run the bench's kiosk copy.
    QList<qint64> KioskProcesses() const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_name;
    QProcess m_process;
    QString m_output;
};
