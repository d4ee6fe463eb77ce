#pragma once
// Installs a day log on a scratch file for one test and keeps the lines it
// writes, so tests can look for the exact log texts.
#include "ErrorHandling.h"

#include <QTemporaryDir>

#include <memory>
#include <mutex>

class TLogCapture {
public:
    TLogCapture() : m_log(std::make_unique<TFileLog>(m_dir.filePath(QStringLiteral("day.log"))))
    {
        m_log->OnLine = [this](const QString &line) {
            std::lock_guard<std::mutex> g(m_lock);
            m_lines << line;
        };
        FileLog = m_log.get();
    }
    ~TLogCapture()
    {
        FileLog = nullptr;
        m_log.reset();
    }
    /// Lines written so far whose text (after the time) contains Text.
    int Count(const QString &text)
    {
        std::lock_guard<std::mutex> g(m_lock);
        int n = 0;
        for (const QString &l : m_lines)
            n += l.contains(text);
        return n;
    }
    QStringList Lines()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TFileLog> m_log;
    std::mutex m_lock;
    QStringList m_lines;
};
