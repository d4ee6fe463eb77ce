#include "Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtGlobal>

QString ScreenshotDir()
{
    QString dir = qEnvironmentVariable("TERVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir;
}

bool SaveScreenshot(QWidget *widget, const QString &name)
{
    if (!widget)
        return false;
    QCoreApplication::processEvents();
    const QString file = QDir(ScreenshotDir()).absoluteFilePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(file, "PNG")) {
        qWarning("screenshot %s could not be saved", qPrintable(file));
        return false;
    }
    return true;
}
