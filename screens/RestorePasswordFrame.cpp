#include "RestorePasswordFrame.h"

#include "TouchKeyboard.h"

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
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(40, 30, 944, 70);
    Label2 = new QLabel(QStringLiteral("Логин"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(200, 130, 120, 40);
    edtAuthLogin = new QLineEdit(this);
    edtAuthLogin->setObjectName(QStringLiteral("edtAuthLogin"));
    edtAuthLogin->setGeometry(330, 130, 400, 40);
    QFont font = edtAuthLogin->font();
    font.setPointSize(18);
    edtAuthLogin->setFont(font);
    Label2->setFont(font);

    btnRestore = new QPushButton(QStringLiteral("Сменить пароль"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setGeometry(330, 190, 190, 56);
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
    btnCancel = new QPushButton(QStringLiteral("Вернуться в меню"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(540, 190, 190, 56);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Keys never take the focus away from the field they type into.
    btnRestore->setFocusPolicy(Qt::NoFocus);
    btnCancel->setFocusPolicy(Qt::NoFocus);
    // The text keyboard gets its keys from the owner, which loads a language
    // layout into it and scales it; the digit pad is complete as it stands.
    kbdRestorePass = new TTouchKeyboard(this);
    kbdRestorePass->setObjectName(QStringLiteral("kbdRestorePass"));
    kbdRestorePass->setGeometry(0, DesignHeight - 190, DesignWidth, 190);
    kbdRestorePass2 = TTouchKeyboard::DigitPad(this, QStringLiteral("kbdRestorePass2"), true);
    kbdRestorePass2->move(780, 110);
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
