#include "UpdateFrame.h"

TfrmUpdate::TfrmUpdate(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmUpdate"));
}

void TfrmUpdate::StartUpdate()
{
    ShowFrame();
    ResultText = QStringLiteral("Не задан URL для обновления программного обеспечения");
    FrameResult = -1;
    CloseFrame();
}
