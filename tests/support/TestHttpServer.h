#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download and browser tests, on a
// thread of its own so that a test may block its main thread. It serves what
// the test put under each path (files, server file lists under autoupdate/
// and cache/, pages), answers 404 for anything else, and can answer with an
// error status, without a length, slowly, or stall after the head or part of
// the body. Every request is recorded with its method, head and body.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class TTestHttpServer {
public:
    struct TAnswer {
        int status = 200;
        QByteArray body;
        bool noLength = false;    ///< no Content-Length; the end of the body is the end of the connection
        int chunkSize = 0;        ///< with chunkDelayMs: the body goes out in pieces of this size
        int chunkDelayMs = 0;     ///< pause before each piece
        int stallAfterBytes = -1; ///< send the head and this many body bytes, then nothing more
        QByteArray contentType = "application/octet-stream";
        /// Further header lines of the answer, e.g. {"Set-Cookie", "id=1"}.
        QList<QPair<QByteArray, QByteArray>> headers = {};
    };
    struct TRequest {
        QString path; ///< with its query, without the leading "/"
        qint64 atMs = 0; ///< milliseconds since the server was created
        QByteArray method;
        /// Header names in lower case; a repeated header keeps its last value.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    /// With Tls the server speaks https with a self-signed certificate for 127.0.0.1 made now.
    explicit TTestHttpServer(bool tls = false);
    ~TTestHttpServer();

    quint16 Port() const;
    /// "http://127.0.0.1:<port>/" or "https://..."
    QString BaseUrl() const;
    /// The https certificate in PEM form, for the client to trust; empty without Tls.
    QByteArray CertificatePem() const;

    /// Path without the leading "/", e.g. "autoupdate/tervane".
    void Set(const QString &path, const TAnswer &answer);
    void SetFile(const QString &path, const QByteArray &body);
    void SetStatus(const QString &path, int status);
    /// A text/html page (UTF-8).
    void SetPage(const QString &path, const QByteArray &html);
    void Remove(const QString &path);
    /// Folder + "gamelauncher.ini" with section "hash" = name -> digest.
    void SetList(const QString &folder, const QMap<QString, QString> &hashes);

    /// Milliseconds since the server was created, the clock of TRequest.atMs.
    qint64 ElapsedMs() const;
    /// Paths asked for, in arrival order.
    QList<TRequest> Requests() const;
    int CountRequests(const QString &path) const;
    /// The last request for Path; an empty record (no method) when there was none.
    TRequest LastRequest(const QString &path) const;
    /// The most answers that were in progress at one time for paths starting with Prefix.
    int MaxConcurrent(const QString &prefix) const;

    /// Hex MD5 of Data in lower case, the way the lists hold it.
    static QString Md5(const QByteArray &data);

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};
