#include "DataUploader.h"

#include "Md5.h"
#include "MiscFunc.h"
#include "ServerPackets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>

#include <zlib.h>

namespace {

const QString kTag = QStringLiteral("[DataUploader] ");

struct Target {
    QString host;
    qint32 port = 0;
    qint32 uploadId = 0;
    int connectMs = 0;
    int readMs = 0;
};

/// The transfer itself; false on any failure (connect, write, read, time-out, an answer other than 1).
bool Transfer(const Target &to, const QByteArray &header, const QByteArray &data, QString &problem)
{
    if (to.port <= 0 || to.port > 65535) {
        problem = QStringLiteral("port %1 is not a TCP port").arg(to.port);
        return false;
    }
    QTcpSocket socket;
    socket.connectToHost(to.host, quint16(to.port));
    if (!socket.waitForConnected(to.connectMs)) {
        problem = QStringLiteral("no connection to %1:%2: %3").arg(to.host).arg(to.port).arg(socket.errorString());
        return false;
    }
    if (socket.write(header) != header.size() || (!data.isEmpty() && socket.write(data) != data.size())) {
        problem = QStringLiteral("write failed: %1").arg(socket.errorString());
        return false;
    }
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(to.readMs)) {
            problem = QStringLiteral("write failed: %1").arg(socket.errorString());
            return false;
        }
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(to.readMs)) {
        problem = QStringLiteral("no answer: %1").arg(socket.errorString());
        return false;
    }
    char answer = 0;
    if (socket.read(&answer, 1) != 1) {
        problem = QStringLiteral("no answer");
        return false;
    }
    if (answer != 1) {
        problem = QStringLiteral("answer %1").arg(int(quint8(answer)));
        return false;
    }
    return true;
}

} // namespace

TDataUploader::TDataUploader(QObject *parent) : QObject(parent) {}

// Jobs still running find the uploader gone and drop their result.
TDataUploader::~TDataUploader() = default;

QByteArray TDataUploader::Header(qint32 uploadId, const TUploadJob &job)
{
    if (job.Data.size() > std::numeric_limits<qint32>::max())
        throw EServerPacket(QStringLiteral("upload of %1 bytes").arg(job.Data.size()));
    TPacketWriter w(HeaderSize);
    w.I32(0, uploadId);
    w.I32(4, job.TerminalArg);
    w.I32(8, job.JobId);
    w.U8(12, job.Kind);
    w.I32(13, qint32(job.Data.size()));
    const QByteArray digest = TMd5::Of(job.Data);
    w.U8(17, quint8(digest.size()));
    w.Bytes(18, digest);
    return w.Body();
}

QByteArray TDataUploader::ReadFile(const QString &fileName, QString &problem)
{
    QFile file(fileName);
    if (!file.exists()) {
        problem = QStringLiteral("file %1 does not exist; empty data sent").arg(fileName);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("file %1 cannot be read: %2; empty data sent").arg(fileName, file.errorString());
        return {};
    }
    QByteArray data = file.read(MaxFileSize);
    if (file.error() != QFileDevice::NoError) {
        problem = QStringLiteral("file %1 cannot be read: %2; empty data sent").arg(fileName, file.errorString());
        return {};
    }
    return data;
}

QByteArray TDataUploader::Compress(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    uLongf bound = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(bound), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &bound, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(bound));
    return out;
}

void TDataUploader::UploadFile(qint32 terminalArg, qint32 jobId, const QString &fileName, quint8 kind)
{
    TUploadJob job;
    job.TerminalArg = terminalArg;
    job.JobId = jobId;
    job.Kind = kind;
    const Target to{Host, Port, UploadId, ConnectTimeoutMs, ReadTimeoutMs};
    // The current folder may change before the worker reads the file.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // Only the owner's thread ever looks through this pointer.
    const QPointer<TDataUploader> self(this);
    ++m_running;
    TCustomThread::RunOnce([self, to, path, job]() mutable {
        QString problem;
        const QByteArray contents = ReadFile(path, problem);
        job.Data = Compress(contents);
        QString failure;
        try {
            job.Success = Transfer(to, Header(to.uploadId, job), job.Data, failure) ? 1 : 0;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            problem += (problem.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("upload failed: ") + failure;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job, problem] {
                if (self)
                    self->Finished(job, problem);
            },
            Qt::QueuedConnection);
    });
}

void TDataUploader::Finished(const TUploadJob &job, const QString &problem)
{
    --m_running;
    try {
        if (!problem.isEmpty() && OnLog)
            OnLog(kTag + QStringLiteral("job %1: %2").arg(job.JobId).arg(problem));
        if (OnDone)
            OnDone(this, job);
    } catch (const std::exception &e) {
        if (OnLog)
            OnLog(kTag + QStringLiteral("job %1: result handler failed: %2").arg(job.JobId).arg(QString::fromUtf8(e.what())));
    }
}
