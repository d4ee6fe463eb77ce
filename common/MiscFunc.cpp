#include "MiscFunc.h"

#include "Platform.h"

#include <QCoreApplication>

QString GetAppDir() { return platform::AppDir(); }

QString GetCacheDir() { return GetAppDir() + QStringLiteral("Cache/"); }

QString GetEnvVar(const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); }

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TCustomThread::TCustomThread(bool freeOnTerminate)
{
    if (freeOnTerminate)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TCustomThread::~TCustomThread()
{
    Terminate();
    wait();
}

void TCustomThread::run()
{
    if (OnRun)
        OnRun(this);
    while (!Terminated()) {
        if (OnExecute)
            OnExecute(this);
        else
            QThread::msleep(1);
    }
}
