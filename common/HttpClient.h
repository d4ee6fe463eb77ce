#pragma once
// Blocking HTTP GET for worker threads. Each call runs a short event loop of
// its own on the calling thread, so the client must be created and used on
// one thread that is not the GUI thread. Plain http and https are accepted;
// every other scheme is refused, so a list or a setting cannot point a
// download at local files.
#include "Exceptions.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;

TERVANE_EXCEPTION(EHttpError, Exception)

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    /// Longest wait for the next bytes of an answer (and for the first ones).
    int ReadTimeoutMs = 60000;
    /// Polled during a GET; true aborts it with EHttpError.
    std::function<bool()> Aborted;
    /// The answer's body begins; the announced size, -1 when none was given.
    std::function<void(qint64 size)> OnWorkBegin;
    /// Bytes of the body received so far.
    std::function<void(qint64 count)> OnWork;
    /// A body longer than this (announced or received) stops the GET with
    /// EHttpError; negative: no limit.
    qint64 MaxBytes = -1;

    /// Streams the body of a 2xx answer into Out; any other outcome raises EHttpError.
    void Get(const QString &url, QIODevice &out);
    /// The whole body of a 2xx answer.
    QByteArray Get(const QString &url);

    /// True for an http or https URL with a host.
    static bool IsSupportedUrl(const QString &url);

private:
    void Run(const QString &url, QIODevice *out, QByteArray *buffer);
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
