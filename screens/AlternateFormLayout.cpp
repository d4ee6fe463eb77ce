// The layout of the reduced main form: the header strip and the player's
// pages at the design size (1024 x 768, pages 1024 x 668); the form is scaled
// to its configured size afterwards. Object names are the names the rest of
// the form, the tests and people use.
#include "alternateform.h"

#include "FormWidgets.h"
#include "OperatorScreens.h"
#include "TouchKeyboard.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

using namespace FormWidgets;

namespace {

QLabel *Caption(QWidget *parent, const QString &name, const QString &text, const QRect &g, int pixels)
{
    QLabel *l = Label(parent, name, text, g, pixels, Qt::AlignCenter);
    l->setFont(PixelFont(pixels, true));
    return l;
}

} // namespace

void TfrmAlternate::BuildHeader()
{
    btnLogOut = Button(this, QStringLiteral("btnLogOut"), QStringLiteral("Вернуться в меню"),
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
    CreateOperatorScreens();
}

void TfrmAlternate::CreateOperatorScreens()
{
    TOperatorScreens::THost host;
    host.Form = this;
    host.SystemMenu = asSystemMenu;
    host.BillOptions = asBillOptions;
    host.ShowScreen = [this](int screen) { ShowScreen(quint8(screen)); };
    host.CurrentScreen = [this] { return int(CurrentScreen); };
    host.GoSystemMenu = actGoSystemMenu;
    host.ServiceLogin = [this] { return ServiceLogin; };
    host.SetServiceLogin = [this](const QString &login) { ServiceLogin = login; };
    host.TextKeyClick = [this](TTouchKeyboard *board, int key) { kbdAuthKeyClick(board, key); };
    TOperatorScreens::TFeatures features;
    features.Dispenser = false;
    features.LoginChange = false;
    features.Unlock = false;
    features.FixedReceiptLabels = true;
    Operator = new TOperatorScreens(host, features);
}

void TfrmAlternate::BuildOperatorPages()
{
    Operator->BuildPages();
    lblSystemHeader = Operator->lblSystemHeader;
    lblSystemHeader->clear();
    // This form's captions; with no dispenser group the cashbox's stands in the middle.
    Operator->btnGoOptions->setText(QStringLiteral("Опции"));
    Operator->btnGoSelfRegister->setText(QStringLiteral("Регистрация киоска"));
    Operator->btnGoPrinterTest->setObjectName(QStringLiteral("AdvSmoothButton7"));
    Operator->btnGoPrinterTest->setText(QStringLiteral("Принтер"));
    Operator->grbBillAcceptor->move((DesignWidth - Operator->grbBillAcceptor->width()) / 2, Operator->grbBillAcceptor->y());
    const int shift = (DesignWidth - (Operator->btnGoPrinterTest->geometry().right() + 1 - Operator->btnGoOptions->x())) / 2 -
                      Operator->btnGoOptions->x();
    for (QWidget *b : {Operator->btnGoOptions, Operator->btnGoSelfRegister, Operator->btnGoPrinterTest})
        b->move(b->x() + shift, b->y());
    Operator->btnBillIncassation->setText(QStringLiteral("Инкассация"));
    Operator->btnGoBillIncassation->setText(QStringLiteral("Изменить лимит"));
    Operator->btnChangeSystemPass->setText(QStringLiteral("Сменить"));
    Operator->lbl5->setText(QStringLiteral("Регистрация киоска на сервере"));
    Operator->btnKioskRegister->setText(QStringLiteral("Зарегистрировать"));
}

void TfrmAlternate::BuildPages()
{
    QWidget *p = pgMainMenu = AddPage(QStringLiteral("MainMenu"), QStringLiteral("imgMainMenu"));
    btnByAccount = Button(p, QStringLiteral("btnByAccount"), QStringLiteral("Свой аккаунт"),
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
    edtAuthLogin = Edit(p, QStringLiteral("edtAuthLogin"), QRect(312, 130, 400, 44));
    edtAuthPassword = Edit(p, QStringLiteral("edtAuthPassword"), QRect(312, 186, 400, 44), true);
    btnRestorePassword = Button(p, QStringLiteral("btnRestorePassword"), QStringLiteral("Забыли пароль?"),
                                     QRect(724, 186, 220, 44), actGoRestorePassword);
    btnRestorePassword->setFont(PixelFont(18, true));
    btnLoginMenu = Button(p, QStringLiteral("btnLoginMenu"), QStringLiteral("<< Назад"), QRect(60, 262, 257, 89),
                               actGoMainMenu);
    btnLoginEnter = Button(p, QStringLiteral("btnLoginEnter"), QStringLiteral("Далее >>"), QRect(707, 262, 257, 89),
                                actByAccount);
    kbdAuth = new TTouchKeyboard(p);
    kbdAuth->setObjectName(QStringLiteral("kbdAuth"));
    kbdAuth->setGeometry(0, 668 - 190, 1024, 190);
    kbdAuth->OnKeyClick = [this](TTouchKeyboard *board, int key) {
        Guard(QStringLiteral("kbdAuth"), [=, this] { kbdAuthKeyClick(board, key); });
    };

    AddFramesPage();
    BuildOperatorPages();

    p = pgBillAcceptor = AddPage(QStringLiteral("BillAcceptor"), QStringLiteral("imgBillAcceptor"));
    lblBillCaption = Caption(p, QStringLiteral("lblBillCaption"), QStringLiteral("Внесите деньги в купюроприемник"),
                             QRect(40, 80, 944, 60), 32);
    lblBillSum = Caption(p, QStringLiteral("lblBillSum"), QStringLiteral("0 рублей"), QRect(40, 180, 944, 90), 56);
    btnBillBack = Button(p, QStringLiteral("btnBillBack"), QStringLiteral("<< Назад"), QRect(232, 440, 257, 89),
                              actBillBack);
    btnBillNext = Button(p, QStringLiteral("btnBillNext"), QStringLiteral("Зачислить"), QRect(535, 440, 257, 89),
                              actBillConfirm);

    connect(Notebook, &QStackedWidget::currentChanged, this,
            [this] { Guard(QStringLiteral("NotebookPageChanged"), [this] { NotebookPageChanged(); }); });
}
