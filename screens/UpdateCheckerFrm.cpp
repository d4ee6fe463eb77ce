#include "UpdateCheckerFrm.h"

#include "ErrorHandling.h"

TUpdateCheckerForm::TUpdateCheckerForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("UpdateCheckerForm"));
    hide();
}

bool TUpdateCheckerForm::StartUpdater(const QString &resourceUrl, bool autoRun, bool fromCache)
{
    if (m_started)
        return false;
    m_started = true;
    m_request = {resourceUrl, autoRun, fromCache};
    if (FileLog)
        FileLog->Post(QStringLiteral("[Update] Сервер требует обновления: %1").arg(resourceUrl));
    return true;
}
