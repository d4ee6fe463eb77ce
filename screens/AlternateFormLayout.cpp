// The layout of the reduced main form: the header strip and the player's
// pages at the design size (1024 x 768, pages 1024 x 668); the form is scaled
// to its configured size afterwards. Object names are the names the rest of
// the form, the tests and people use.
#include "alternateform.h"

#include "ActionBinding.h"
#include "ScreenFonts.h"
#include "TouchKeyboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

QLabel *Caption(QWidget *parent, const QString &name, const QString &text, const QRect &g, int pixels)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(g);
    l->setFont(PixelFont(pixels, true));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

QPushButton *TouchButton(QWidget *parent, const QString &name, const QString &text, const QRect &g, QAction *action)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(g);
    b->setFont(PixelFont(22, true));
    // Touch keys type into the focused edit; a button never takes the focus from it.
    b->setFocusPolicy(Qt::NoFocus);
    ActionBinding::Bind(b, action);
    return b;
}

QLineEdit *Entry(QWidget *parent, const QString &name, const QRect &g, bool masked)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(g);
    e->setFont(PixelFont(26));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

void TfrmAlternate::BuildHeader()
{
    btnLogOut = TouchButton(this, QStringLiteral("btnLogOut"), QStringLiteral("Вернуться в меню"),
                            QRect(814, 10, 200, 56), actGoMainMenu);
    btnLogOut->setFont(PixelFont(18, true));
    btnLogOut->hide();
    lblHeaderMessage->setStyleSheet(QStringLiteral("color: white"));
}

void TfrmAlternate::CreateActions()
{
    actGoByAccount = MakeAction(QStringLiteral("actGoByAccount"), QStringLiteral("Свой аккаунт"),
                                [this] { ShowScreen(asByAccount); });
    actByAccount = MakeAction(QStringLiteral("actByAccount"), QStringLiteral("Далее >>"), [this] { actByAccountExecute(); });
    actLogOut = MakeAction(QStringLiteral("actLogOut"), QStringLiteral("Выход"), [this] { actLogOutExecute(); });
    actGoRestorePassword = MakeAction(QStringLiteral("actGoRestorePassword"), QStringLiteral("Забыли пароль?"),
                                      [this] { ShowScreen(asRestorePassword); });
    actGoBill = MakeAction(QStringLiteral("actGoBill"), QStringLiteral("Пополнить счет"), [this] { actGoBillExecute(); });
    actBillBack = MakeAction(QStringLiteral("actBillBack"), QStringLiteral("<< Назад"), [this] { actBillBackExecute(); });
    actBillConfirm = MakeAction(QStringLiteral("actBillConfirm"), QStringLiteral("Зачислить"),
                                [this] { actBillConfirmExecute(); });
    actGoSystemMenu = MakeAction(QStringLiteral("actGoSystemMenu"), QStringLiteral("Назад"),
                                 [this] { ShowScreen(asSystemMenu); });
    // No control of the layout runs it.
    actSaveOptions = MakeAction(QStringLiteral("actSaveOptions"), QStringLiteral("Сохранить"),
                                [this] { actSaveOptionsExecute(); });
}

void TfrmAlternate::BuildPages()
{
    QWidget *p = pgMainMenu = AddPage(QStringLiteral("MainMenu"), QStringLiteral("imgMainMenu"));
    btnByAccount = TouchButton(p, QStringLiteral("btnByAccount"), QStringLiteral("Свой аккаунт"),
                               QRect(362, 260, 300, 110), actGoByAccount);
    btnByAccount->setFont(PixelFont(28, true));

    p = pgByAccount = AddPage(QStringLiteral("ByAccount"), QStringLiteral("imgByAccount"));
    lblAuthCaption = Caption(p, QStringLiteral("lblAuthCaption"), QStringLiteral("Введите логин и пароль своей учетной записи:"),
                             QRect(40, 14, 944, 44), 26);
    lblAuthHint = Caption(p, QStringLiteral("lblAuthHint"),
                          QStringLiteral("Если в качестве логина используется номер телефона, то записывать его нужно "
                                         "начиная с 7 (а не 8 или +7)"),
                          QRect(40, 60, 944, 56), 18);
    lblAuthHint->setFont(PixelFont(18));
    edtAuthLogin = Entry(p, QStringLiteral("edtAuthLogin"), QRect(312, 130, 400, 44), false);
    edtAuthPassword = Entry(p, QStringLiteral("edtAuthPassword"), QRect(312, 186, 400, 44), true);
    btnRestorePassword = TouchButton(p, QStringLiteral("btnRestorePassword"), QStringLiteral("Забыли пароль?"),
                                     QRect(724, 186, 220, 44), actGoRestorePassword);
    btnRestorePassword->setFont(PixelFont(18, true));
    btnLoginMenu = TouchButton(p, QStringLiteral("btnLoginMenu"), QStringLiteral("<< Назад"), QRect(60, 262, 257, 89),
                               actGoMainMenu);
    btnLoginEnter = TouchButton(p, QStringLiteral("btnLoginEnter"), QStringLiteral("Далее >>"), QRect(707, 262, 257, 89),
                                actByAccount);
    kbdAuth = new TTouchKeyboard(p);
    kbdAuth->setObjectName(QStringLiteral("kbdAuth"));
    kbdAuth->setGeometry(0, 668 - 190, 1024, 190);
    kbdAuth->OnKeyClick = [this](TTouchKeyboard *board, int key) {
        Guard(QStringLiteral("kbdAuth"), [=, this] { kbdAuthKeyClick(board, key); });
    };

    AddFramesPage();

    p = pgSystemMenu = AddPage(QStringLiteral("SystemMenu"), QStringLiteral("imgSystemMenu"));
    lblSystemHeader = Caption(p, QStringLiteral("lblSystemHeader"), QString(), QRect(40, 10, 944, 40), 22);

    p = pgBillAcceptor = AddPage(QStringLiteral("BillAcceptor"), QStringLiteral("imgBillAcceptor"));
    lblBillCaption = Caption(p, QStringLiteral("lblBillCaption"), QStringLiteral("Внесите деньги в купюроприемник"),
                             QRect(40, 80, 944, 60), 32);
    lblBillSum = Caption(p, QStringLiteral("lblBillSum"), QStringLiteral("0 рублей"), QRect(40, 180, 944, 90), 56);
    btnBillBack = TouchButton(p, QStringLiteral("btnBillBack"), QStringLiteral("<< Назад"), QRect(232, 440, 257, 89),
                              actBillBack);
    btnBillNext = TouchButton(p, QStringLiteral("btnBillNext"), QStringLiteral("Зачислить"), QRect(535, 440, 257, 89),
                              actBillConfirm);

    connect(Notebook, &QStackedWidget::currentChanged, this,
            [this] { Guard(QStringLiteral("NotebookPageChanged"), [this] { NotebookPageChanged(); }); });
}
