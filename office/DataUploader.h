#pragma once
// Sends one file to the back office's upload server over a TCP connection of
// its own: a 34-byte header, the file as one zlib stream, then a one-byte
// answer (1 is success). Every upload runs on a worker thread of its own,
// which reads and compresses the file too; the result comes back on the
// owner's thread through OnDone.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

/// One upload, handed to OnDone and dropped after it.
struct TUploadJob {
    qint32 TerminalArg = 0;
    qint32 JobId = 0;
    /// 0 the crash file, 1 a deferred upload.
    quint8 Kind = 0;
    /// 1 when the server confirmed the upload.
    quint8 Success = 0;
    /// The file as sent: one zlib stream, empty for a missing or unreadable file.
    QByteArray Data;
};

class TDataUploader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxFileSize = 30000000;
    static constexpr int HeaderSize = 34;

    explicit TDataUploader(QObject *parent = nullptr);
    ~TDataUploader() override;

    /// Where uploads go; the owner sets all three after each terminal login.
    /// A job takes its copy when it is started.
    QString Host;
    qint32 Port = 0;
    qint32 UploadId = 0;
    int ConnectTimeoutMs = 15000;
    /// Also bounds each write: a slow server may take this long to take the data.
    int ReadTimeoutMs = 600000;

    /// Starts the upload of FileName and returns at once.
    void UploadFile(qint32 terminalArg, qint32 jobId, const QString &fileName, quint8 kind);

    /// Once per upload, on the owner's thread; never after the uploader is gone.
    std::function<void(TDataUploader *sender, const TUploadJob &job)> OnDone;
    /// Day-log lines; called on the owner's thread.
    std::function<void(const QString &line)> OnLog;

    /// Uploads started and not yet done.
    int Running() const { return m_running; }

    /// The header for a job's data: upload id, terminal argument, job id, kind,
    /// data length and the MD5 digest of the data as a 16-byte short string.
    static QByteArray Header(qint32 uploadId, const TUploadJob &job);
    /// The file's first MaxFileSize bytes; empty, with Problem set, when it cannot be read.
    static QByteArray ReadFile(const QString &fileName, QString &problem);
    /// One zlib stream at the strongest level; empty input gives no data.
    static QByteArray Compress(const QByteArray &data);

private:
    void Finished(const TUploadJob &job, const QString &problem);

    int m_running = 0;
};
