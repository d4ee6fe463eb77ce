#include "KioskApplication.h"

#include "ExceptionHook.h"

TKioskApplication::TKioskApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TKioskApplication::notify(QObject *receiver, QEvent *event)
{
    return Guarded(receiver, [&] { return QApplication::notify(receiver, event); });
}

bool TKioskApplication::Guarded(QObject *receiver, const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (const std::exception &e) {
        HandleUnhandledException(receiver && !receiver->objectName().isEmpty() ? receiver->objectName()
                                                                                : QStringLiteral("Application"),
                                 e);
    } catch (...) {
        HandleUnhandledException(receiver && !receiver->objectName().isEmpty() ? receiver->objectName()
                                                                                : QStringLiteral("Application"));
    }
    return false;
}
