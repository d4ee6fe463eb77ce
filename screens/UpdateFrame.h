#pragma once
// The self-update frame: downloads a new executable and replaces the running
// one. No screen of the main form opens it.
//
// Interim version: it reports that no address is set; the forms use the same
// interface.
#include "KioskFrame.h"

class TfrmUpdate : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmUpdate(QWidget *owner, bool assignPicture, const QPixmap &picture);

    QString UpdateURL;
    QString ResultText;

    void StartUpdate();
};
