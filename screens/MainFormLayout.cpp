// The layout of the full main form: the header strip and the pages with
// their controls, at the design size (1024 x 768, pages 1024 x 668); the form
// is scaled to its configured size afterwards. Object names are the names the
// rest of the form, the tests and people use.
#include "mainform.h"

#include "ActionBinding.h"
#include "FormWidgets.h"
#include "ScreenFonts.h"
#include "CircularProgress.h"
#include "TouchKeyboard.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

using FormWidgets::Button;
using FormWidgets::Edit;
using FormWidgets::Label;

TTouchKeyboard *TextKeyboard(QWidget *parent, const QString &name)
{
    auto *k = new TTouchKeyboard(parent);
    k->setObjectName(name);
    k->setGeometry(0, 668 - 190, 1024, 190);
    return k;
}

/// A pad whose keys only report their number; Keys are caption and place, in key order.
TTouchKeyboard *Pad(QWidget *parent, const QString &name, const QList<std::pair<QString, QRect>> &keys)
{
    QList<TTouchKey> list;
    QRect bounds;
    for (const auto &[caption, g] : keys) {
        TTouchKey k;
        k.Caption = caption;
        k.KeyValue = 0;
        k.X = g.x();
        k.Y = g.y();
        k.Width = g.width();
        k.Height = g.height();
        k.Color = QColor(182, 204, 152);
        k.ColorDown = QColor(109, 122, 91);
        list.append(k);
        bounds |= g;
    }
    auto *pad = new TTouchKeyboard(parent);
    pad->setObjectName(name);
    pad->SetKeys(list);
    pad->resize(bounds.right() + 1, bounds.bottom() + 1);
    return pad;
}

} // namespace

void TfrmMain::BuildHeader()
{
    lblHeaderText = Label(this, QStringLiteral("lblHeaderText"), QString(), QRect(20, 62, 360, 32), 22);
    lblHeaderText->hide();
    prgsWeb = new TCircularProgress(this, 12);
    prgsWeb->setObjectName(QStringLiteral("prgsWeb"));
    prgsWeb->setGeometry(740, 20, 60, 60);
    prgsWeb->hide();
    LblSupportPhone = Label(this, QStringLiteral("LblSupportPhone"), QString(), QRect(20, 4, 500, 24), 16);
    lblTerminalID = Label(this, QStringLiteral("lblTerminalID"), QStringLiteral("ID="), QRect(830, 74, 180, 22), 16,
                          Qt::AlignRight | Qt::AlignVCenter);
    btnLogOut = Button(this, QStringLiteral("btnLogOut"), QStringLiteral("Завершить сеанс"), QRect(814, 10, 200, 56));
    btnLogOut->setFont(PixelFont(18, true));
    btnLogOut->hide();
    // Light text on the dark header picture.
    for (QLabel *l : {lblHeaderMessage, lblHeaderText, LblSupportPhone, lblTerminalID})
        l->setStyleSheet(QStringLiteral("color: white"));
}

void TfrmMain::CreateActions()
{
    auto make = [this](const QString &name, const QString &caption, std::function<void()> handler) {
        return MakeAction(name, caption, std::move(handler));
    };
    actGoSuppMenu = make(QStringLiteral("actGoSuppMenu"), QStringLiteral("Поддержка"), [this] { ShowScreen(msSuppMenu); });
    actGoOffice = make(QStringLiteral("actGoOffice"), QStringLiteral("Кабинет"), [this] {
        ShowScreen(Office() && Office()->UserAuthorized() ? msOffice : msAuthorize);
    });
    actGoMenuOrOffice = make(QStringLiteral("actGoMenuOrOffice"), QStringLiteral("Назад"),
                             [this] { ShowScreen(ReturnScreen == msOffice ? msOffice : msHome); });
    actGoSystemMenu = make(QStringLiteral("actGoSystemMenu"), QStringLiteral("Назад"), [this] { ShowScreen(msSystemMenu); });
    actLogOut = make(QStringLiteral("actLogOut"), QStringLiteral("Завершить сеанс"), [this] { actLogOutExecute(); });

    actAuthorize = make(QStringLiteral("actAuthorize"), QStringLiteral("Enter"), [this] { actAuthorizeExecute(); });
    actGoRegister = make(QStringLiteral("actGoRegister"), QStringLiteral("Регистрация"), [this] { actGoRegisterExecute(); });
    actRegister = make(QStringLiteral("actRegister"), QStringLiteral("Продолжить >>"), [this] { actRegisterExecute(); });
    actGoRestorePassword = make(QStringLiteral("actGoRestorePassword"), QStringLiteral("Забыли пароль?"),
                                [this] { actGoRestorePasswordExecute(); });

    actGoBill = make(QStringLiteral("actGoBill"), QStringLiteral("Top up balance"), [this] { actGoBillExecute(); });
    actBillBack = make(QStringLiteral("actBillBack"), QStringLiteral("<< Back"), [this] { actBillBackExecute(); });
    actBillConfirm = make(QStringLiteral("actBillConfirm"), QStringLiteral("Accept"), [this] { actBillConfirmExecute(); });
    actGoDispenser = make(QStringLiteral("actGoDispenser"), QStringLiteral("Payout"), [this] { actGoDispenserExecute(); });
    actDispense = make(QStringLiteral("actDispense"), QStringLiteral("Payout"), [this] { actDispenseExecute(); });
    actGoCheckPayOut = make(QStringLiteral("actGoCheckPayOut"), QStringLiteral("Send payout code via SMS"),
                            [this] { actGoCheckPayOutExecute(); });
    actGoCheckPayOutFromDisp = make(QStringLiteral("actGoCheckPayOutFromDisp"), QStringLiteral("Send payout code via SMS"),
                                    [this] { actGoCheckPayOutFromDispExecute(); });
    ActionBinding::SetVisible(actGoCheckPayOutFromDisp, false);
    actPrintPinPayOut = make(QStringLiteral("actPrintPinPayOut"), QStringLiteral("Send SMS with payout code"),
                             [this] { actPrintPinPayOutExecute(); });
    CreateGameActions();
    CreateOperatorActions();
    ActionBinding::Bind(btnLogOut, actLogOut);
    btnLogOut->hide();
}

void TfrmMain::BuildPages()
{
    BuildMainMenuPage();
    BuildAuthorizePage();
    BuildRegisterPages();
    BuildOfficePage();
    BuildMoneyPages();
    BuildOperatorPages();
    BuildGamePages();
    AddFramesPage();

    btnMessageCheck = Button(pgMessage, QStringLiteral("btnMessageCheck"), QStringLiteral("Send payout code via SMS"),
                             QRect(367, 550, 290, 89), actGoCheckPayOutFromDisp);
    btnMessageCheck->setFont(PixelFont(17, true));
    connect(Notebook, &QStackedWidget::currentChanged, this,
            [this] { Guard(QStringLiteral("NotebookPageChanged"), [this] { NotebookPageChanged(); }); });
}

void TfrmMain::BuildMainMenuPage()
{
    pgMainMenu = AddPage(QStringLiteral("MainMenu"), QStringLiteral("imgMainMenu"));
    pnlMainMenu = new QWidget(pgMainMenu);
    pnlMainMenu->setObjectName(QStringLiteral("pnlMainMenu"));
    pnlMainMenu->setGeometry(0, 0, 1024, 668);
}

void TfrmMain::BuildAuthorizePage()
{
    QWidget *p = pgAuthorize = AddPage(QStringLiteral("Authorize"), QStringLiteral("imgAuthorize"));
    Label1 = Label(p, QStringLiteral("Label1"),
                   QStringLiteral("To get access functions of the kiosk, please log in. Enter your username and password:"),
                   QRect(40, 16, 944, 64), 22, Qt::AlignCenter);
    Label2 = Label(p, QStringLiteral("Label2"), QStringLiteral("Login"), QRect(200, 96, 160, 40));
    edtAuthLogin = Edit(p, QStringLiteral("edtAuthLogin"), QRect(370, 96, 400, 40));
    Label5 = Label(p, QStringLiteral("Label5"), QStringLiteral("Password"), QRect(200, 146, 160, 40));
    edtAuthPassword = Edit(p, QStringLiteral("edtAuthPassword"), QRect(370, 146, 400, 40));
    edtAuthPassword->setEchoMode(QLineEdit::Password);
    btnLoginMenu = Button(p, QStringLiteral("btnLoginMenu"), QStringLiteral("Вернуться в меню"), QRect(60, 290, 257, 89),
                          actGoMainMenu);
    btnLoginEnter = Button(p, QStringLiteral("btnLoginEnter"), QStringLiteral("Enter"), QRect(383, 290, 257, 89), actAuthorize);
    btnLoginRegister = Button(p, QStringLiteral("btnLoginRegister"), QStringLiteral("Registration"),
                              QRect(707, 290, 257, 89), actGoRegister);
    ActionBinding::SetTag(btnLoginRegister, 2);
    btnPinCodeRegister = Button(p, QStringLiteral("btnPinCodeRegister"), QStringLiteral("Create PIN-code"),
                                QRect(707, 290, 257, 89), actGoRegister);
    ActionBinding::SetTag(btnPinCodeRegister, 3);
    btnPinCodeRegister->hide();
    btnSaveLoginPass = Button(p, QStringLiteral("btnSaveLoginPass"), QStringLiteral("Remember login and password"),
                              QRect(780, 96, 236, 90));
    btnSaveLoginPass->setFont(PixelFont(15, true));
    btnSaveLoginPass->setCheckable(true);
    connect(btnSaveLoginPass, &QPushButton::clicked, this,
            [this] { Guard(QStringLiteral("btnSaveLoginPass"), [this] { btnSaveLoginPassClick(); }); });
    btnRestorePassword = Button(p, QStringLiteral("btnRestorePassword"), QStringLiteral("Forgot password?"),
                                QRect(370, 200, 400, 44), actGoRestorePassword);
    btnRestorePassword->hide();
    kbdAuth = TextKeyboard(p, QStringLiteral("kbdAuth"));
    kbdAuth->OnKeyClick = [this](TTouchKeyboard *b, int key) { Guard(QStringLiteral("kbdAuth"), [=, this] { kbdAuthKeyClick(b, key); }); };
    kbdAuth2 = TTouchKeyboard::DigitPad(p, QStringLiteral("kbdAuth2"), true);
    kbdAuth2->move(800, 200);
    kbdAuth2->hide();
}

void TfrmMain::BuildRegisterPages()
{
    QWidget *p = pgRegister = AddPage(QStringLiteral("Register"), QStringLiteral("imgRegister"));
    lbl7 = Label(p, QStringLiteral("lbl7"), QStringLiteral("Здесь Вы можете зарегистрироваться в нашей сети. Для этого Вам нужно:"),
                 QRect(40, 30, 944, 60), 24);
    lbl9 = Label(p, QStringLiteral("lbl9"),
                 QStringLiteral("Ввести номер вашего мобильного телефона, на который будет отправлено СМС с паролем доступа "
                                "(логином в этом случае будет номер телефона):"),
                 QRect(40, 100, 640, 110));
    btnRegisterPhone = Button(p, QStringLiteral("btnRegisterPhone"), QStringLiteral("Продолжить >>"),
                              QRect(707, 110, 257, 89), actGoRegister);
    ActionBinding::SetTag(btnRegisterPhone, 2);
    lbl8 = Label(p, QStringLiteral("lbl8"),
                 QStringLiteral("Или ввести логин (придумайте сами) и адрес электронной почты, по которому Вам будет "
                                "выслан пароль доступа:"),
                 QRect(40, 240, 640, 110));
    lbl8->hide();
    btnRegisterByLogin = Button(p, QStringLiteral("btnRegisterByLogin"), QStringLiteral("Продолжить >>"),
                                QRect(707, 250, 257, 89), actGoRegister);
    ActionBinding::SetTag(btnRegisterByLogin, 1);
    btnRegisterByLogin->hide();
    btnRegisterMenu = Button(p, QStringLiteral("btnRegisterMenu"), QStringLiteral("Вернуться в меню"),
                             QRect(60, 540, 257, 89), actGoMainMenu);

    p = pgRegisterLogin = AddPage(QStringLiteral("RegisterLogin"), QStringLiteral("imgRegLogin"));
    Label4 = Label(p, QStringLiteral("Label4"), QStringLiteral("Логин"), QRect(150, 60, 150, 40));
    edtRegLogin = Edit(p, QStringLiteral("edtRegLogin"), QRect(310, 60, 400, 40));
    lblRegMail = Label(p, QStringLiteral("lblRegMail"), QStringLiteral("E-Mail"), QRect(150, 120, 150, 40));
    edtRegMail = Edit(p, QStringLiteral("edtRegMail"), QRect(310, 120, 400, 40));
    btnRegLogin = Button(p, QStringLiteral("btnRegLogin"), QStringLiteral("Продолжить >>"), QRect(740, 40, 257, 89), actRegister);
    btnRegLoginMenu = Button(p, QStringLiteral("btnRegLoginMenu"), QStringLiteral("Вернуться в меню"),
                             QRect(740, 150, 257, 89), actGoMainMenu);
    kbdRegLogin = TextKeyboard(p, QStringLiteral("kbdRegLogin"));
    kbdRegLogin->OnKeyClick = [this](TTouchKeyboard *b, int key) { Guard(QStringLiteral("kbdRegLogin"), [=, this] { kbdAuthKeyClick(b, key); }); };

    p = pgRegisterPhone = AddPage(QStringLiteral("RegisterPhone"), QStringLiteral("imgRegPhone"));
    Label6 = Label(p, QStringLiteral("Label6"), QStringLiteral("Phone"), QRect(180, 50, 160, 48), 24);
    edtRegPhone = Edit(p, QStringLiteral("edtRegPhone"), QRect(350, 50, 360, 48));
    edtRegPhone->setReadOnly(true);
    edtRegPhone->setFocusPolicy(Qt::NoFocus);
    {
        // Keys 0 to 9 are the digits, 10 empties the number, 11 takes the last digit back.
        constexpr int s = 80;
        QList<std::pair<QString, QRect>> keys;
        keys.append({QStringLiteral("0"), QRect(s, 3 * s, s, s)});
        for (int d = 1; d <= 9; ++d)
            keys.append({QString::number(d), QRect(((d - 1) % 3) * s, ((d - 1) / 3) * s, s, s)});
        keys.append({QStringLiteral("C"), QRect(0, 3 * s, s, s)});
        keys.append({QStringLiteral("<-"), QRect(2 * s, 3 * s, s, s)});
        kbdRegPhone = Pad(p, QStringLiteral("kbdRegPhone"), keys);
        kbdRegPhone->move(410, 130);
        kbdRegPhone->OnKeyClick = [this](TTouchKeyboard *, int key) {
            Guard(QStringLiteral("kbdRegPhone"), [=, this] { kbdRegPhoneKeyClick(key); });
        };
    }
    btnRegPhoneNext = Button(p, QStringLiteral("btnRegPhoneNext"), QStringLiteral("Продолжить >>"),
                             QRect(740, 130, 257, 89), actRegister);
    btnRegPhoneMenu = Button(p, QStringLiteral("btnRegPhoneMenu"), QStringLiteral("Вернуться в меню"),
                             QRect(740, 240, 257, 89), actGoMainMenu);

    p = pgRegisterPinCode = AddPage(QStringLiteral("RegisterPinCode"), QStringLiteral("imgRegPinCode"));
    Label3 = Label(p, QStringLiteral("Label3"),
                   QStringLiteral("Когда Вы нажмете на кнопку \"Продолжить\" будет создан новый пин-код. \r\n\r\n"
                                  "Для авторизации в киоске по пин-коду введите пин-код в поле \"логин\", а поле "
                                  "\"пароль\" оставьте пустым.\r\n\r\nПосле выплаты всех средств со счета пин-кода он будет удален."),
                   QRect(60, 40, 904, 300), 24);
    btnRegPinCodeMenu = Button(p, QStringLiteral("btnRegPinCodeMenu"), QStringLiteral("Вернуться в меню"),
                               QRect(232, 420, 257, 89), actGoMainMenu);
    btnRegPinCodeNext = Button(p, QStringLiteral("btnRegPinCodeNext"), QStringLiteral("Продолжить >>"),
                               QRect(535, 420, 257, 89), actRegister);
}

void TfrmMain::BuildOfficePage()
{
    QWidget *p = pgOffice = AddPage(QStringLiteral("Office"), QStringLiteral("imgOffice"));
    lblOfficeHeader = Label(p, QStringLiteral("lblOfficeHeader"), QString(), QRect(40, 20, 944, 120), 28, Qt::AlignCenter);
    lblLogOutRemind = Label(p, QStringLiteral("lblLogOutRemind"), QStringLiteral("Log out before leaving"),
                            QRect(40, 540, 944, 40), 22, Qt::AlignCenter);
    lblNeedWindowsLock = Label(p, QStringLiteral("lblNeedWindowsLock"),
                               QStringLiteral("Operations is not possible, lock operating system"),
                               QRect(40, 590, 944, 40), 22, Qt::AlignCenter);
    lblNeedWindowsLock->setStyleSheet(QStringLiteral("color: red"));
    lblNeedWindowsLock->hide();
    const QSize s(OfficeButtonWidth, OfficeButtonHeight);
    btnOfficeMenu = Button(p, QStringLiteral("btnOfficeMenu"), QStringLiteral("Главное меню"), QRect(QPoint(96, 160), s), actGoMainMenu);
    btnOfficeBill = Button(p, QStringLiteral("btnOfficeBill"), QStringLiteral("Top up balance"), QRect(QPoint(96, 280), s), actGoBill);
    btnOfficePayOut = Button(p, QStringLiteral("btnOfficePayOut"), QStringLiteral("Payout"), QRect(QPoint(96, 400), s), actGoDispenser);
    btnOfficeStartGame = Button(p, QStringLiteral("btnOfficeStartGame"), QStringLiteral("Внешнее приложение"),
                                QRect(QPoint(392, 160), s), actGoLauncher);
    btnOfficeCheck = Button(p, QStringLiteral("btnOfficeCheck"), QStringLiteral("Send payout code via SMS"),
                            QRect(QPoint(392, 280), s), actGoCheckPayOut);
}

void TfrmMain::BuildMoneyPages()
{
    QWidget *p = pgBillAcceptor = AddPage(QStringLiteral("BillAcceptor"), QStringLiteral("imgBillAcceptor"));
    lblBillCaption = Label(p, QStringLiteral("lblBillCaption"), QStringLiteral("Insert banknotes in billvalidator"),
                           QRect(40, 80, 944, 60), 30, Qt::AlignCenter);
    lblBillSum = Label(p, QStringLiteral("lblBillSum"), QString(), QRect(40, 180, 944, 90), 56, Qt::AlignCenter);
    btnBillBack = Button(p, QStringLiteral("btnBillBack"), QStringLiteral("<< Back"), QRect(232, 440, 257, 89), actBillBack);
    btnBillNext = Button(p, QStringLiteral("btnBillNext"), QStringLiteral("Accept"), QRect(535, 440, 257, 89), actBillConfirm);

    p = pgDispenser = AddPage(QStringLiteral("Dispenser"), QStringLiteral("imgPayout"));
    Label11 = Label(p, QStringLiteral("Label11"), QStringLiteral("Enter amount for payout"), QRect(40, 30, 944, 50), 28,
                    Qt::AlignCenter);
    edtDispenserSum = Edit(p, QStringLiteral("edtDispenserSum"), QRect(362, 96, 300, 60));
    edtDispenserSum->setReadOnly(true);
    edtDispenserSum->setFocusPolicy(Qt::NoFocus);
    edtDispenserSum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        // Keys 0 to 9 are the digits; 10 takes the last digit back, 11 clears,
        // 12 and 13 add 50 and 100.
        constexpr int w = 75;
        constexpr int h = 72;
        QList<std::pair<QString, QRect>> keys;
        keys.append({QStringLiteral("0"), QRect(0, 3 * h, 2 * w, h)});
        for (int d = 1; d <= 9; ++d)
            keys.append({QString::number(d), QRect(((d - 1) % 3) * w, ((d - 1) / 3) * h, w, h)});
        keys.append({QStringLiteral("<-"), QRect(3 * w, 2 * h, w, h)});
        keys.append({QStringLiteral("C"), QRect(3 * w, 3 * h, w, h)});
        keys.append({QStringLiteral("+50"), QRect(3 * w, 0, w, h)});
        keys.append({QStringLiteral("+100"), QRect(3 * w, h, w, h)});
        kbdPayOut = Pad(p, QStringLiteral("kbdPayOut"), keys);
        kbdPayOut->move(362, 176);
        kbdPayOut->OnKeyClick = [this](TTouchKeyboard *, int key) {
            Guard(QStringLiteral("kbdPayOut"), [=, this] { kbdPayOutKeyClick(key); });
        };
    }
    btnPayoutBack = Button(p, QStringLiteral("btnPayoutBack"), QStringLiteral("<< Back"), QRect(60, 540, 257, 89), actGoOffice);
    btnPayOutNext = Button(p, QStringLiteral("btnPayOutNext"), QStringLiteral("Payout"), QRect(707, 540, 257, 89), actDispense);
}
