/*
 * Asks for a login and reports through FrameResult whether the request was confirmed. ShowFor
 * fills the field, shows the frame and focuses the field; either button then records its result
 * and queues the close. The frame sends nothing itself, so the owner takes the login from
 * edtAuthLogin.
 */
#include "RestorePasswordFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmRestorePassword::TfrmRestorePassword(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmRestorePassword"));
    Label1 = new QLabel(QStringLiteral("Введите логин, который Вы используете для доступа в сеть. Новый пароль\n"
                                       "будет выслан на Ваш E-Mail (или телефон, в зависмости от типа регистрации)"),
                        this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(40, 30, 944, 70);
    Label2 = new QLabel(QStringLiteral("Логин"), this);
    Label2->setGeometry(200, 130, 120, 40);
    edtAuthLogin = new QLineEdit(this);
    edtAuthLogin->setGeometry(330, 130, 400, 40);
    QFont font = edtAuthLogin->font();
    font.setPointSize(18);
    edtAuthLogin->setFont(font);
    Label2->setFont(font);

    btnRestore = new QPushButton(QStringLiteral("Сменить пароль"), this);
    btnRestore->setGeometry(330, 190, 190, 56);
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
    btnCancel = new QPushButton(QStringLiteral("Вернуться в меню"), this);
    btnCancel->setGeometry(540, 190, 190, 56);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Keys never take the focus away from the field they type into.
    btnRestore->setFocusPolicy(Qt::NoFocus);
    btnCancel->setFocusPolicy(Qt::NoFocus);
    kbdRestorePass = new QWidget(this);
    kbdRestorePass->setObjectName(QStringLiteral("kbdRestorePass"));
    // The strip takes the full width at the bottom, from y = 668 - 190 = 478; the second area
    // starts at x = 760, right of the field's end at 730.
    kbdRestorePass->setGeometry(0, DesignHeight - 190, DesignWidth, 190);
    kbdRestorePass2 = new QWidget(this);
    kbdRestorePass2->setObjectName(QStringLiteral("kbdRestorePass2"));
    kbdRestorePass2->setGeometry(760, 130, 200, 280);
}

void TfrmRestorePassword::ShowFor(const QString &login)
{
    edtAuthLogin->setText(login);
    ShowFrame();
    // Comes after ShowFrame because a widget that is not visible cannot hold the keyboard focus.
    edtAuthLogin->setFocus();
}

void TfrmRestorePassword::btnRestoreClick()
{
    // The login is not checked here: an empty field closes with 0 too.
    FrameResult = 0;
    CloseFrame();
}

void TfrmRestorePassword::btnCancelClick()
{
    FrameResult = -1;
    CloseFrame();
}
