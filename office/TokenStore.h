#pragma once
// The terminal token kept in two files, "<name>.bsk" and "<name>_0.bsk", and
// the worker that writes a replacement token to the first file at once and to
// the second one a pause later. Whatever crashes in between, one of the two
// files holds a token the server knows.
#include "MiscFunc.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class TTokenStore {
public:
    static constexpr int TokenSize = 32;

    TTokenStore();
    ~TTokenStore();
    TTokenStore(const TTokenStore &) = delete;
    TTokenStore &operator=(const TTokenStore &) = delete;

    /// Base + "robot/" when a 32-byte test file can be written and read back
    /// there; otherwise empty, and the files live in the current folder.
    static QString ProbeFolder(const QString &base);
    void SetFolder(const QString &folder);
    QString Folder() const;

    /// The token of the files (the first that holds exactly 32 bytes), or a new
    /// one made of Start and random bytes; then every file that did not give it
    /// gets it. I/O errors only mean the token is made anew or not kept.
    QByteArray ReadOrMake(const QString &name, const QByteArray &start);

    /// Hands a replacement token to the writer thread.
    void Replace(const QString &name, const QByteArray &token);
    /// Pause between the two writes, in ms.
    void SetPauseMs(int ms) { m_pauseMs = ms; }
    /// Ends the writer; a pending pause is cut short and the second file still written.
    void Stop();

    QString FirstFile(const QString &name) const;
    QString SecondFile(const QString &name) const;

private:
    void Run();
    static bool ReadToken(const QString &path, QByteArray &token);
    static void WriteToken(const QString &path, const QByteArray &token);

    mutable std::mutex m_fileLock; // every token file access
    QString m_folder;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<std::pair<QString, QByteArray>> m_queue;
    bool m_stop = false;
    std::atomic<int> m_pauseMs{15000};
    TCustomThread m_worker;
};
