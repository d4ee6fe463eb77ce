/*
 * Routes the global FileLog to a private log while the probe lives and collects its lines under a
 * lock, so WaitFor can search them while events run.
 */
#include "DayLogProbe.h"

#include "ErrorHandling.h"
#include "EventWait.h"

TDayLogProbe::TDayLogProbe() : m_log(std::make_unique<TFileLog>(m_dir.filePath(QStringLiteral("day.log"))))
{
    m_log->OnLine = [this](const QString &line) {
        std::lock_guard guard(m_lock);
        m_lines << line;
    };
    m_previous = FileLog;
    FileLog = m_log.get();
}

TDayLogProbe::~TDayLogProbe()
{
    // The global pointer is put back before the log is destroyed, so it does not point at a dead
    // object.
    FileLog = m_previous;
    m_log.reset();
}

QStringList TDayLogProbe::Lines()
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

bool TDayLogProbe::WaitFor(const QString &text, int timeoutMs)
{
    return WaitUntil(
        [&] {
            for (const QString &line : Lines())
                if (line.contains(text))
                    return true;
            return false;
        },
        timeoutMs);
}
