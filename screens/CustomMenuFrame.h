#pragma once
// A menu of large touch buttons built from a section family of menu.ini; its
// owner carries the clicked command out in OnFrameClose.
//
// Interim version: it shows which menu it stands for and builds no buttons
// yet; the forms use the same interface.
#include "KioskFrame.h"

class QLabel;

class TfrmCustomMenu : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmCustomMenu(QWidget *owner, bool assignPicture, const QPixmap &picture);
    ~TfrmCustomMenu() override;

    void Load(const QString &fileName, const QString &prefix);
    void ShowFrame() override;

    int ButtonCount() const { return 0; }
    QLabel *Notice() const { return m_notice; }

private:
    QLabel *m_notice = nullptr;
};
