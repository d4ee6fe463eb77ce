/*
 * Keeps a 32-byte token per name in two files and replaces it from a background thread. ReadOrMake
 * works on the caller's thread: it reads the files, makes a token if neither is good, and writes
 * it where needed. Replace only queues; Run, on the worker, writes the first file, pauses, then
 * writes the second. One mutex covers folder and files, another the queue and stop flag, and the
 * two are not held together.
 */
#include "TokenStore.h"

#include "SaveFile.h"

#include <QDir>
#include <QFile>

#include <openssl/rand.h>

#include <chrono>

TTokenStore::TTokenStore()
{
    m_worker.OnRun = [this](TCustomThread *thread) {
        Run();
        thread->Terminate();
    };
    // Started last, once OnRun is set; the locks and the queue that Run uses are declared before
    // m_worker and so exist by now.
    m_worker.start();
}

TTokenStore::~TTokenStore() { Stop(); }

QString TTokenStore::ProbeFolder(const QString &base)
{
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("robot")) + QLatin1Char('/');
    QByteArray probe(TokenSize, '\0');
    for (int i = 0; i < TokenSize; ++i)
        probe[i] = char(i);
    if (!QDir().mkpath(folder))
        return {};
    const QString test = folder + QStringLiteral("test.tst");
    QByteArray back;
    {
        QFile f(test);
        if (!f.open(QIODevice::WriteOnly) || f.write(probe) != probe.size())
            return {};
    }
    {
        // Opened afresh after the first QFile has closed, so bytes that never left its buffer show
        // up as a short read.
        QFile f(test);
        if (f.open(QIODevice::ReadOnly))
            back = f.read(TokenSize + 1);
    }
    QFile::remove(test);
    return back.size() == TokenSize ? folder : QString();
}

void TTokenStore::SetFolder(const QString &folder)
{
    std::lock_guard<std::mutex> g(m_fileLock);
    m_folder = folder;
}

QString TTokenStore::Folder() const
{
    std::lock_guard<std::mutex> g(m_fileLock);
    return m_folder;
}

QString TTokenStore::FirstFile(const QString &name) const { return Folder() + name + QStringLiteral(".bsk"); }
QString TTokenStore::SecondFile(const QString &name) const { return Folder() + name + QStringLiteral("_0.bsk"); }

bool TTokenStore::ReadToken(const QString &path, QByteArray &token)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // One byte more than a token is asked for, so a longer file yields 33 bytes and is refused
    // like a short one.
    const QByteArray data = f.read(TokenSize + 1);
    if (data.size() != TokenSize)
        return false;
    token = data;
    return true;
}

void TTokenStore::WriteToken(const QString &path, const QByteArray &token)
{
    // The token identifies the terminal to the server: readable by its owner only.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    SaveFile(path, token, ownerOnly);
}

QByteArray TTokenStore::ReadOrMake(const QString &name, const QByteArray &start)
{
    // Both paths are built before locking: Folder() takes m_fileLock too, and one thread must not
    // lock a std::mutex twice.
    const QString first = FirstFile(name);
    const QString second = SecondFile(name);
    std::lock_guard<std::mutex> g(m_fileLock);
    QByteArray token;
    const bool fromFirst = ReadToken(first, token);
    const bool fromSecond = !fromFirst && ReadToken(second, token);
    if (!fromFirst && !fromSecond) {
        token = start.left(TokenSize);
        QByteArray rest(TokenSize - token.size(), '\0');
        if (!rest.isEmpty() && RAND_bytes(reinterpret_cast<unsigned char *>(rest.data()), int(rest.size())) != 1)
            return QByteArray(TokenSize, '\0');
        token += rest;
    }
    if (!fromFirst)
        WriteToken(first, token);
    if (!fromSecond)
        WriteToken(second, token);
    return token;
}

void TTokenStore::Replace(const QString &name, const QByteArray &token)
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queue.emplace_back(name, token.left(TokenSize));
    }
    m_wake.notify_all();
}

void TTokenStore::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Returns at once when the writer has ended already.
    m_worker.wait();
}

void TTokenStore::Run()
{
    std::unique_lock<std::mutex> q(m_queueLock);
    for (;;) {
        m_wake.wait_for(q, std::chrono::milliseconds(1000), [this] { return m_stop || !m_queue.empty(); });
        // The queue is looked at before m_stop, so tokens queued before Stop are still written
        // out.
        if (m_queue.empty()) {
            if (m_stop)
                return;
            continue;
        }
        auto [name, token] = std::move(m_queue.front());
        m_queue.pop_front();
        q.unlock();
        // Both paths are fixed before the pause, so a SetFolder during it cannot split the pair
        // between two folders.
        const QString first = FirstFile(name);
        const QString second = SecondFile(name);
        {
            std::lock_guard<std::mutex> g(m_fileLock);
            WriteToken(first, token);
        }
        // The file lock is free during the pause: a terminal login meanwhile reads
        // the new token from the first file instead of waiting.
        q.lock();
        // Only m_stop ends the pause early. With 15000 ms and tokens A and B queued together, B
        // reaches the first file only after A's second write, about 15 s later.
        m_wake.wait_for(q, std::chrono::milliseconds(m_pauseMs), [this] { return m_stop; });
        q.unlock();
        {
            std::lock_guard<std::mutex> g(m_fileLock);
            WriteToken(second, token);
        }
        q.lock();
    }
}
