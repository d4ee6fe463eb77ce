#include "ModalMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

void ShowModalMessage(const QString &text)
{
    const QString platformName = QGuiApplication::platformName();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || platformName == QLatin1String("offscreen") ||
        platformName == QLatin1String("minimal")) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    bool ok = false;
    const int timeoutMs = qEnvironmentVariableIntValue("TERVANE_MODAL_TIMEOUT_MS", &ok);
    if (ok && timeoutMs > 0) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QTimer::singleShot(timeoutMs, &box, [&box] { box.done(QMessageBox::Ok); });
    }
    box.exec();
}
