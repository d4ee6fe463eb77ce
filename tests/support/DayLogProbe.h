#pragma once
// Installs a day log on a temporary file for one test and keeps every line
// it writes, so a test can wait for the line a component must log.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

class TFileLog;

class TDayLogProbe {
public:
    TDayLogProbe();
    ~TDayLogProbe();

    /// Runs the event loop until a written line contains Text; false after TimeoutMs.
    bool WaitFor(const QString &text, int timeoutMs = 3000);
    /// Lines written so far.
    QStringList Lines();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TFileLog> m_log;
    TFileLog *m_previous = nullptr;
    std::mutex m_lock;
    QStringList m_lines;
};
