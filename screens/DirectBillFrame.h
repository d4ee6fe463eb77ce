#pragma once
// The direct bill screen: every note the player feeds while the game runs is
// credited at once.
//
// Interim version: it opens the payment and closes it when asked; the forms
// use the same interface.
#include "KioskFrame.h"

class QLabel;
class QPushButton;
class TKioskOffice;

class TfrmDirectBill : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmDirectBill(QWidget *owner, bool assignPicture, const QPixmap &picture);

    TKioskOffice *Office = nullptr;

    void Start(const QString &exitCaption);
    void BillCredited(int nominal);
    void CloseFrame() override;

    QLabel *lblMessage = nullptr;
    QPushButton *btnExit = nullptr;
};
