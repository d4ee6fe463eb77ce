#include "DirectBillFrame.h"

#include "KioskOffice.h"

#include <QLabel>
#include <QPushButton>

TfrmDirectBill::TfrmDirectBill(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmDirectBill"));
    lblMessage = new QLabel(QStringLiteral("DirectBill"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setGeometry(0, 100, DesignWidth, 60);
    btnExit = new QPushButton(QStringLiteral("Назад"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(392, 540, 240, 80);
    connect(btnExit, &QPushButton::clicked, this, [this] {
        FrameResult = 0;
        CloseFrame();
    });
}

void TfrmDirectBill::Start(const QString &exitCaption)
{
    btnExit->setText(exitCaption.isEmpty() ? QStringLiteral("Назад") : exitCaption);
    if (!Office)
        return;
    ShowFrame();
    if (Office->Status() == ksBilling || Office->OpenPayment())
        lblMessage->setText(QStringLiteral("Внесите деньги в купюроприемник"));
    else
        lblMessage->setText(QStringLiteral("Устройство не готово принять платеж"));
}

void TfrmDirectBill::BillCredited(int nominal)
{
    lblMessage->setText(QString::number(nominal));
}

void TfrmDirectBill::CloseFrame()
{
    if (Office && Office->Status() == ksBilling)
        Office->ClosePayment();
    TBaseKioskFrame::CloseFrame();
}
