#include "HttpClient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// How often a running GET looks at its abort predicate.
constexpr int kAbortPollMs = 20;
} // namespace

THttpClient::THttpClient() = default;
// Defined here because destroying the unique_ptr needs the complete QNetworkAccessManager, which
// the header only declares.
THttpClient::~THttpClient() = default;

bool THttpClient::IsSupportedUrl(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http" || scheme == u"https") && !u.host().isEmpty();
}

QByteArray THttpClient::Get(const QString &url)
{
    QByteArray body;
    Run(url, nullptr, &body);
    return body;
}

void THttpClient::Get(const QString &url, QIODevice &out) { Run(url, &out, nullptr); }

void THttpClient::Run(const QString &url, QIODevice *out, QByteArray *buffer)
{
    if (!IsSupportedUrl(url))
        throw EHttpError(QStringLiteral("Unsupported URL \"%1\"").arg(url));
    if (Aborted && Aborted())
        throw EHttpError(QStringLiteral("Cancelled"));
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();

    QNetworkRequest request{QUrl(url)};
    // The transfer time-out of Qt is exactly a read time-out: it restarts with every byte.
    request.setTransferTimeout(ReadTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Without this Qt asks for gzip and unpacks it, and the byte count would
    // no longer match the announced length the progress is measured against.
    request.setRawHeader("Accept-Encoding", "identity");

    std::unique_ptr<QNetworkReply> reply(m_manager->get(request));
    QEventLoop loop;
    bool begun = false;
    bool aborted = false;
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;

    const auto statusOk = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    const auto take = [&] {
        if (!reply->isReadable())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !statusOk() || writeFailed || tooLarge)
            return;
        if (!begun) {
            begun = true;
            bool known = false;
            const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && MaxBytes >= 0 && size > MaxBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (OnWorkBegin)
                OnWorkBegin(known ? size : -1);
        }
        if (MaxBytes >= 0 && received + chunk.size() > MaxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (out) {
            if (out->write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
        } else {
            buffer->append(chunk);
        }
        received += chunk.size();
        if (OnWork)
            OnWork(received);
    };

    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(kAbortPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (Aborted && Aborted() && !reply->isFinished()) {
            aborted = true;
            reply->abort();
        }
    });
    poll.start();
    if (!reply->isFinished())
        loop.exec();
    poll.stop();
    take();

    if (aborted)
        throw EHttpError(QStringLiteral("Cancelled"));
    if (tooLarge)
        throw EHttpError(QStringLiteral("The answer of %1 is larger than %2 bytes").arg(url).arg(MaxBytes));
    if (writeFailed)
        throw EHttpError(QStringLiteral("Write error: %1").arg(out->errorString()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && !statusOk()) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw EHttpError(QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed());
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw EHttpError(QStringLiteral("Read timed out."));
    if (reply->error() != QNetworkReply::NoError)
        throw EHttpError(reply->errorString());
    if (!begun && OnWorkBegin) {
        // An empty body still begins and ends a transfer.
        bool known = false;
        const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        OnWorkBegin(known ? size : -1);
    }
}
