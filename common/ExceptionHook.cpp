#include "ExceptionHook.h"

#include "ErrorHandling.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>

namespace {

QMutex g_lock;
TExceptionDetailReceiver g_receiver;

void Deliver(const QString &where, const QString &className, const QString &message, const QString &what)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[%1] %2").arg(where, what));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [where, className, message, what] {
            TExceptionDetailReceiver receiver;
            {
                QMutexLocker lock(&g_lock);
                receiver = g_receiver;
            }
            if (!receiver)
                return;
            try {
                receiver(where, className, message, what);
            } catch (...) {
                // The receiver is the last resort; what it throws has nowhere to go.
                if (FileLog)
                    FileLog->Post(QStringLiteral("[%1] the exception handler failed").arg(where));
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void SetExceptionReceiver(TExceptionReceiver receiver)
{
    if (!receiver) {
        SetExceptionDetailReceiver({});
        return;
    }
    SetExceptionDetailReceiver(
        [receiver = std::move(receiver)](const QString &where, const QString &, const QString &, const QString &what) {
            receiver(where, what);
        });
}

void SetExceptionDetailReceiver(TExceptionDetailReceiver receiver)
{
    QMutexLocker lock(&g_lock);
    g_receiver = std::move(receiver);
}

void HandleUnhandledException(const QString &where, const std::exception &e)
{
    const QString className = TLog::ClassNameOf(e);
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        Deliver(where, className, own->Message(), className + QStringLiteral(": ") + own->Message());
    else
        Deliver(where, className, QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
}

void HandleUnhandledException(const QString &where)
{
    Deliver(where, QStringLiteral("unknown"), QStringLiteral("unknown exception"), QStringLiteral("unknown exception"));
}
