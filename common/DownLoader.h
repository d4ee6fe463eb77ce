#pragma once
// One file over HTTP on a thread of its own per download. Start, progress and
// the result (a code 0-5 and a Russian text) reach the callbacks on the
// creating thread, from its event loop. One download at a time per object.
#include "MiscFunc.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TDownLoader : public QObject {
    Q_OBJECT
public:
    enum TResult { drOk = 0, drNoFolder = 1, drNoFile = 2, drGetFailed = 3, drOther = 4, drCancelled = 5 };

    TDownLoader();
    ~TDownLoader() override;

    std::function<void(int size)> OnWorkBegin;
    std::function<void(int position)> OnWork;
    std::function<void(int code)> OnDone;
    /// Text of the last result.
    QString ResultText;
    /// Read time-out of the GET.
    int ReadTimeoutMs = 120000;

    /// False while a download runs or when its thread cannot start.
    bool Start(const QString &url, const QString &fileName);
    /// False when no download runs; else stops it (its result comes later as code 5).
    bool Cancel();
    bool Busy() const { return m_busy; }

private:
    struct TRun;
    void Body(const std::shared_ptr<TRun> &run);
    void Post(quint64 generation, int kind, qint64 value, const QString &text = {});
    void Handle(quint64 generation, int kind, qint64 value, const QString &text);
    void JoinThread();

    bool m_busy = false;
    quint64 m_generation = 0;        // of the download that Busy and the callbacks belong to
    quint64 m_cancelledGeneration = 0;
    std::shared_ptr<TRun> m_run;
    std::unique_ptr<TCustomThread> m_thread;
};
