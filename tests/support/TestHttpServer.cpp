#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <stdexcept>

namespace {
// Returns a copy, because the BIO owns the memory and is freed afterwards.
QByteArray BioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// A P-256 key and a self-signed certificate for 127.0.0.1, both in PEM form.
QPair<QByteArray, QByteArray> MakeCertificate()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("cannot make a test certificate");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting an hour back tolerates a small clock difference; the certificate ends 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address against the alternative name, and CA:TRUE lets the certificate
    // serve as its own trust anchor.
    for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    X509_sign(cert, key, EVP_sha256());
    BIO *certBio = BIO_new(BIO_s_mem());
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    QPair<QByteArray, QByteArray> pem{BioText(certBio), BioText(keyBio)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

// Gives the status line its text and also serves as the body of an error answer that has none.
QByteArray Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

struct TTestHttpServer::TImpl {
    mutable std::mutex lock;
    QMap<QString, TAnswer> answers;
    QList<TRequest> requests;
    QList<QStringList> concurrency; // the answers in progress when each one began
    QElapsedTimer clock;
    QThread thread;
    bool tls = false;
    QByteArray certificatePem;
    QTcpServer *server = nullptr; // lives on thread
    quint16 port = 0;
    // One entry per running answer, so a path requested twice at once stands here twice and Finish
    // takes out just one of them.
    QStringList inProgressPaths;

    void Serve(QTcpSocket *socket);
    void Answer(QTcpSocket *socket, TRequest request);
    void Finish(const QString &path)
    {
        std::lock_guard<std::mutex> g(lock);
        inProgressPaths.removeOne(path);
    }
};

void TTestHttpServer::TImpl::Serve(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    const auto read = [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool())
            return;
        TRequest request;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        request.method = words.value(0);
        request.path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
        if (request.path.startsWith(u'/'))
            request.path.remove(0, 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // The body is whole before the answer starts, so a test sees all of it.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer->size() - (end + 4) < length)
            return;
        request.body = buffer->mid(end + 4, length);
        socket->setProperty("answered", true);
        Answer(socket, request);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Over TLS the request may already be waiting when the connection is handed over.
    if (socket->bytesAvailable() > 0)
        read();
}

void TTestHttpServer::TImpl::Answer(QTcpSocket *socket, TRequest request)
{
    const QString path = request.path;
    TAnswer answer;
    {
        std::lock_guard<std::mutex> g(lock);
        request.atMs = clock.elapsed();
        requests.append(request);
        const auto it = answers.constFind(path);
        if (it == answers.cend())
            answer.status = 404;
        else
            answer = *it;
        inProgressPaths.append(path);
        concurrency.append(inProgressPaths);
    }
    if (answer.status != 200 && answer.body.isEmpty())
        answer.body = Reason(answer.status);

    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + Reason(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    if (!answer.noLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    QPointer<QTcpSocket> guard(socket);
    const auto done = [this, guard, path] {
        Finish(path);
        if (guard)
            guard->disconnectFromHost();
    };
    if (answer.stallAfterBytes >= 0) {
        socket->write(answer.body.left(answer.stallAfterBytes));
        socket->flush();
        // Nothing more comes; the answer ends only when the client gives up.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, path] { Finish(path); });
        return;
    }
    if (answer.chunkDelayMs <= 0 || answer.chunkSize <= 0) {
        socket->write(answer.body);
        done();
        return;
    }
    auto offset = std::make_shared<qsizetype>(0);
    auto timer = new QTimer(socket);
    timer->setInterval(answer.chunkDelayMs);
    QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, offset, answer, done] {
        if (!guard)
            return;
        guard->write(answer.body.mid(*offset, answer.chunkSize));
        *offset += answer.chunkSize;
        if (*offset >= answer.body.size()) {
            timer->stop();
            done();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, timer, [this, timer, path] {
        if (timer->isActive()) {
            timer->stop();
            Finish(path);
        }
    });
    timer->start();
}

TTestHttpServer::TTestHttpServer(bool tls) : d(std::make_unique<TImpl>())
{
    d->clock.start();
    // The thread must be running its event loop before the blocking call below, which would
    // otherwise never return.
    d->thread.start();
    d->tls = tls;
    QTcpServer *server = nullptr;
    if (tls) {
        const auto [certificate, key] = MakeCertificate();
        d->certificatePem = certificate;
        auto *sslServer = new QSslServer;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(certificate));
        conf.setPrivateKey(QSslKey(key, QSsl::Ec));
        sslServer->setSslConfiguration(conf);
        server = sslServer;
    } else {
        server = new QTcpServer;
    }
    // Moved before it listens, so that the listening socket and every
    // connection belong to the server thread.
    server->moveToThread(&d->thread);
    bool listening = false;
    // The blocking call makes the reference to listening valid and ensures the port is known
    // before the constructor goes on.
    QMetaObject::invokeMethod(server, [this, server, &listening] {
        // Port 0 lets the system pick a free one, so several servers can run side by side.
        listening = server->listen(QHostAddress::LocalHost, 0);
        // An https connection becomes available only after its handshake.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server->nextPendingConnection())
                d->Serve(s);
        });
    }, Qt::BlockingQueuedConnection);
    if (!listening)
        throw std::runtime_error("test HTTP server cannot listen on 127.0.0.1");
    d->server = server;
    d->port = server->serverPort();
}

TTestHttpServer::~TTestHttpServer()
{
    QTcpServer *server = d->server;
    // Sockets and server are ended on the thread they live on, and the caller waits, so none of
    // their handlers can use d after it is gone. The thread's event loop must still run here, so
    // quit comes after.
    QMetaObject::invokeMethod(server, [server] {
        for (QTcpSocket *s : server->findChildren<QTcpSocket *>())
            s->abort();
        delete server;
    }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

quint16 TTestHttpServer::Port() const { return d->port; }

QString TTestHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/").arg(d->tls ? "https" : "http").arg(d->port);
}

QByteArray TTestHttpServer::CertificatePem() const { return d->certificatePem; }

// Replaces the whole earlier answer for the path and applies from the next request on.
void TTestHttpServer::Set(const QString &path, const TAnswer &answer)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->answers[path] = answer;
}

void TTestHttpServer::SetFile(const QString &path, const QByteArray &body)
{
    // The defaults give status 200 without delay or stall, so any such setting made earlier for
    // the path is dropped.
    TAnswer a;
    a.body = body;
    Set(path, a);
}

// The body stays empty, so Answer fills in the reason text for any status other than 200.
void TTestHttpServer::SetStatus(const QString &path, int status)
{
    TAnswer a;
    a.status = status;
    Set(path, a);
}

void TTestHttpServer::SetPage(const QString &path, const QByteArray &html)
{
    TAnswer a;
    a.body = html;
    a.contentType = "text/html; charset=utf-8";
    Set(path, a);
}

void TTestHttpServer::Remove(const QString &path)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->answers.remove(path);
}

void TTestHttpServer::SetList(const QString &folder, const QMap<QString, QString> &hashes)
{
    QByteArray ini = "[info]\r\nversion=1\r\n[hash]\r\n";
    // QMap iterates in key order, so the lines come sorted by name, each like "a.bin=1234".
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it)
        ini += it.key().toUtf8() + '=' + it.value().toUtf8() + "\r\n";
    SetFile(folder + QStringLiteral("gamelauncher.ini"), ini);
}

qint64 TTestHttpServer::ElapsedMs() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->clock.elapsed();
}

QList<TTestHttpServer::TRequest> TTestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->requests;
}

int TTestHttpServer::CountRequests(const QString &path) const
{
    std::lock_guard<std::mutex> g(d->lock);
    int n = 0;
    for (const TRequest &r : d->requests)
        n += r.path == path;
    return n;
}

TTestHttpServer::TRequest TTestHttpServer::LastRequest(const QString &path) const
{
    std::lock_guard<std::mutex> g(d->lock);
    for (auto it = d->requests.crbegin(); it != d->requests.crend(); ++it)
        if (it->path == path)
            return *it;
    return {};
}

// The number of running answers rises only when one begins, so the snapshots taken at those
// moments contain the peak. Snapshots {a/1}, {a/1, a/2} and {a/2, b/1} with prefix "a/" count 1, 2
// and 1, giving 2. Without a match the result is 0.
int TTestHttpServer::MaxConcurrent(const QString &prefix) const
{
    std::lock_guard<std::mutex> g(d->lock);
    int most = 0;
    for (const QStringList &paths : d->concurrency) {
        int n = 0;
        for (const QString &p : paths)
            n += p.startsWith(prefix);
        most = qMax(most, n);
    }
    return most;
}

QString TTestHttpServer::Md5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
