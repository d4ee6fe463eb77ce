/*
 * Makes uniquely named copies of a system sleep program in a temporary directory, runs them as
 * children and tracks them by pid. Start hands ownership of each process to m_children, where
 * Running looks it up and the destructor ends whatever is still alive.
 */
#include "SleeperProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

SleeperFactory::SleeperFactory() = default;

SleeperFactory::~SleeperFactory()
{
    for (auto &c : m_children) {
        if (c.process->state() != QProcess::NotRunning) {
            c.process->kill();
            // Waits for the end so that the child is reaped before its QProcess is destroyed.
            c.process->waitForFinished(2000);
        }
    }
}

QString SleeperFactory::MakeCopy(const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral("_") +
                                        QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

qint64 SleeperFactory::Start(const QString &executable)
{
    auto p = std::make_unique<QProcess>();
    p->start(executable, {QStringLiteral("60")});
    // On failure the process object is dropped here and never enters the list.
    if (!p->waitForStarted(5000))
        return -1;
    // Read while the child runs, since processId() gives 0 once it has ended.
    const qint64 pid = p->processId();
    m_children.push_back({pid, std::move(p)});
    return pid;
}

bool SleeperFactory::Running(qint64 pid)
{
    for (auto &c : m_children)
        if (c.pid == pid) {
            c.process->waitForFinished(0); // collects an exit that has happened
            return c.process->state() != QProcess::NotRunning;
        }
    return false;
}
