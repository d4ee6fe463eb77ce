#pragma once
// Real child processes for process-handling tests: a copy of /bin/sleep under
// a name no other program on the machine has, so a test can only ever end
// what it started itself.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class SleeperFactory {
public:
    SleeperFactory();
    ~SleeperFactory();

    /// A copy of /bin/sleep named Name + a unique suffix; its full path.
    QString MakeCopy(const QString &name);
    /// Starts Executable with "60" as our child; its pid, or -1.
    qint64 Start(const QString &executable);
    /// True while the child started with Pid has not ended.
    bool Running(qint64 pid);

private:
    QTemporaryDir m_dir;
    struct Child {
        qint64 pid;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Child> m_children;
};
