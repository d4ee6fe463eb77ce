/*
 * Stands in for the operating system with plain data that a test fills in and reads back. Process
 * calls work on one shared list, so a termination shows up in later lookups and waits. Power
 * requests are counted, and registry values live in a locked map.
 */
#include "FakePlatform.h"

namespace platform {

namespace {
// Joining and lower-casing gives one map key: "Soft\App" with "Name" becomes "soft\app\name", so
// case does not matter.
QString RegistryPath(const QString &key, const QString &name) { return (key + u'\\' + name).toLower(); }

// Forwards to an event the fake keeps, so it outlives the owner's handle.
class SharedEvent : public INamedEvent {
public:
    explicit SharedEvent(std::shared_ptr<FakeNamedEvent> e) : m_event(std::move(e)) {}
    void Set() override { m_event->Set(); }
    void Reset() override { m_event->Reset(); }

private:
    std::shared_ptr<FakeNamedEvent> m_event;
};
} // namespace

bool MemoryRegistryStore::ReadValue(const QString &key, const QString &name, QString &value)
{
    std::lock_guard guard(m_lock);
    const auto it = m_values.constFind(RegistryPath(key, name));
    if (it == m_values.cend())
        return false;
    value = it.value();
    return true;
}

bool MemoryRegistryStore::WriteValue(const QString &key, const QString &name, const QString &value)
{
    std::lock_guard guard(m_lock);
    m_values.insert(RegistryPath(key, name), value);
    return true;
}

bool MemoryRegistryStore::DeleteValue(const QString &key, const QString &name)
{
    std::lock_guard guard(m_lock);
    return m_values.remove(RegistryPath(key, name)) > 0;
}

QMap<QString, QString> MemoryRegistryStore::Values() const
{
    std::lock_guard guard(m_lock);
    return m_values;
}

QList<ProcessInfo> FakePlatform::Processes() { return processes; }

QString FakePlatform::ProcessExecutable(qint64 pid)
{
    for (const auto &p : processes)
        if (p.pid == pid)
            return p.executable;
    return {};
}

bool FakePlatform::TerminateProcess(qint64 pid)
{
    // The pid is recorded even when no listed process has it; the result then is false.
    terminated << pid;
    for (qsizetype i = 0; i < processes.size(); ++i)
        if (processes[i].pid == pid) {
            processes.removeAt(i);
            return true;
        }
    return false;
}

bool FakePlatform::WaitForProcessEnd(qint64 pid, int)
{
    waitedFor << pid;
    // Nothing is waited for: the process counts as ended when the list gives no executable path
    // for it.
    return ProcessExecutable(pid).isEmpty();
}

qint64 FakePlatform::StartDetached(const QString &program, const QStringList &args, const QString &workDir,
                                   const QStringList &env)
{
    started.append({program, args, workDir, env});
    return nextStartPid;
}

void FakePlatform::Reboot()
{
    // Counted before the refusal is raised, so a test sees refused requests too.
    ++rebootRequests;
    if (!powerRefusal.isEmpty())
        throw EPlatformError(powerRefusal);
}

void FakePlatform::PowerOff()
{
    ++powerOffRequests;
    if (!powerRefusal.isEmpty())
        throw EPlatformError(powerRefusal);
}

std::unique_ptr<INamedEvent> FakePlatform::CreateNamedEvent(const QString &name, bool, bool initialState)
{
    auto e = std::make_shared<FakeNamedEvent>();
    e->state = initialState;
    // Creating the same name again replaces the map entry, while the earlier handle keeps its own
    // event. The manual-reset flag is ignored.
    namedEvents.insert(name, e);
    return std::make_unique<SharedEvent>(e);
}

quint32 FakePlatform::VolumeSerial(const QString &drive)
{
    // Paths such as "c:\" match as well; other drives report 0.
    return drive.startsWith(u'C', Qt::CaseInsensitive) ? volumeSerial : 0;
}

} // namespace platform
