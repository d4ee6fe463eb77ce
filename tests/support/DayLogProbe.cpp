#include "DayLogProbe.h"

#include "ErrorHandling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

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
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const QString &line : Lines())
            if (line.contains(text))
                return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}
