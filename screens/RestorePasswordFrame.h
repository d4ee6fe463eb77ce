#pragma once
// The player's request for a new password: the login is typed in, the owner
// sends the request once the frame closes with 0.
#include "KioskFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TTouchKeyboard;

class TfrmRestorePassword : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmRestorePassword(QWidget *owner, bool assignPicture, const QPixmap &picture);

    /// Shows the frame with Login in the field, which gets the input focus.
    void ShowFor(const QString &login);

    void btnRestoreClick();
    void btnCancelClick();

    QLabel *Label1, *Label2;
    QLineEdit *edtAuthLogin;
    QPushButton *btnRestore, *btnCancel;
    /// They type into the focused field by themselves: the text keyboard once
    /// the owner has loaded a layout into it, the digit pad from the start.
    TTouchKeyboard *kbdRestorePass, *kbdRestorePass2;
};
