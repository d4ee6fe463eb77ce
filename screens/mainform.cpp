#include "mainform.h"

#include "ActionBinding.h"
#include "BillOptionsFrame.h"
#include "CircularProgress.h"
#include "CustomMenuFrame.h"
#include "DataUploader.h"
#include "DeviceInterfaces.h"
#include "DirectBillFrame.h"
#include "ErrorHandling.h"
#include "FatalErrorFrm.h"
#include "FolderSync.h"
#include "IniFile.h"
#include "KioskPrinter.h"
#include "Localize.h"
#include "LockWindowsFrm.h"
#include "MiscFunc.h"
#include "OperatorScreens.h"
#include "RestorePasswordFrame.h"
#include "StartupTrace.h"
#include "TouchKeyboard.h"
#include "UpdateFrame.h"
#include "VariousUtils.h"
#include "WebFrame.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

TfrmMain::TfrmMain(const TKioskFormPlace &place, QWidget *parent) : TKioskFormBase(place, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("tervane"));
    ModifierSource = [] {
        const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
        return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0);
    };
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    TfrmMain::FormClose();
}

// --------------------------------------------------------------- creation

void TfrmMain::ReadIniKeys()
{
    const TMemIniFile ini(Place().IniFile);
    const QString options = QStringLiteral("Options");
    const QString autoLogin = QStringLiteral("AutoLogin");
    PhoneMask = ini.ReadString(options, QStringLiteral("phonemask"), DefaultPhoneMask);
    m_view = ReadViewOptions(ini);
    AutoLoginActive = ini.ReadBool(autoLogin, QStringLiteral("Active"), false);
    AutoLoginName = ini.ReadString(autoLogin, QStringLiteral("Login"), QString());
    AutoLoginPassword = ini.ReadString(autoLogin, QStringLiteral("Password"), QString());
    CommandOnGame = GameCommandOf(ini.ReadString(options, QStringLiteral("CommandOnGame"), QString()));
    OpenWebPageOnGame = ini.ReadString(options, QStringLiteral("OpenWebPageOnGame"), QString());
    RebootTimeInterval = ini.ReadInteger(options, QStringLiteral("RebootTimeInterval"), 0);

    // The file holds the auto-login password in plain text: nobody but the
    // kiosk's own user may read it.
    if (!AutoLoginPassword.isEmpty()) {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QString file = Place().IniFile;
        if (QFileInfo::exists(file) && (QFile::permissions(file) & others))
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void TfrmMain::FormCreate()
{
    ReadIniKeys();
    BuildFrame();
    BuildHeader();
    CreateActions();
    BuildPages();

    WatchDog = std::make_unique<TWatchDogCadence>(RebootTimeInterval, Now());
    tmrWeb = new QTimer(this);
    tmrWeb->setObjectName(QStringLiteral("tmrWeb"));
    tmrWeb->setInterval(1000);
    connect(tmrWeb, &QTimer::timeout, this, [this] { Guard(QStringLiteral("tmrWeb"), [this] { tmrWebTimer(); }); });

    GameIdleWatch = new TMouseWatch(30, true);
    GameIdleWatch->setParent(this);
    GameIdleWatch->setObjectName(QStringLiteral("GameIdleWatch"));
    GameIdleWatch->OnIdle = [this](TMouseWatch *) { Guard(QStringLiteral("GameIdleWatch"), [this] { GameIdleTimeout(); }); };

    SpreadBodyPicture();
    if (frmWeb)
        frmWeb->OnClose = [this](QObject *) { Guard(QStringLiteral("frmWeb"), [this] { WebClosed(); }); };
    Notebook->setCurrentWidget(pgMainMenu);
    PostStartMessage();
    CreateFrames();

    LoadKeyboardsAndScale();
    frmMenu->Load(AppFile(QStringLiteral("menu.ini")), QStringLiteral("Main"));
    frmSuppMenu->Load(AppFile(QStringLiteral("menu.ini")), QStringLiteral("Supp"));

    ActionBinding::SetTag(btnSaveLoginPass, 1);
    btnSaveLoginPassClick();

    LockNotice = std::make_unique<TLockWindowsForm>(this);
    LockNotice->OnFinalLock = [this](QObject *) { Guard(QStringLiteral("LockNotice"), [this] { LockNoticeTimeout(); }); };

    Uploader = std::make_unique<TDataUploader>();
    Uploader->OnDone = [this](TDataUploader *, const TUploadJob &job) {
        Guard(QStringLiteral("Uploader"), [this, job] { UploadDone(job); });
    };

    tmrReconnect->start();
    tmrWatchDog->start();
    tmrWeb->start();
}

void TfrmMain::CreateFrames()
{
    const QPixmap picture = BodyPicture();
    const auto wire = [this](TBaseKioskFrame *frame) { WireFrame(frame); };
    frmBillOptions = new TfrmBillOptions(grbDummy, true, picture);
    frmBillOptions->setObjectName(QStringLiteral("frmBillOptions"));
    frmBillOptions->move(0, 0);
    wire(frmBillOptions);
    frmDirectBill = new TfrmDirectBill(grbDummy, true, picture);
    frmDirectBill->move(0, 0);
    wire(frmDirectBill);

    frmMenu = new TfrmCustomMenu(pnlMainMenu, true, picture);
    frmMenu->setObjectName(QStringLiteral("frmMenu"));
    frmMenu->move(0, 0);
    frmMenu->show();
    wire(frmMenu);
    frmSuppMenu = new TfrmCustomMenu(pnlMainMenu, true, picture);
    frmSuppMenu->setObjectName(QStringLiteral("frmSuppMenu"));
    frmSuppMenu->move(0, 0);
    wire(frmSuppMenu);

    frmUpdate = new TfrmUpdate(grbDummy, true, picture);
    frmUpdate->move(0, 0);
    wire(frmUpdate);
    frmRestorePassword = new TfrmRestorePassword(grbDummy, true, picture);
    frmRestorePassword->move(0, 0);
    wire(frmRestorePassword);
    // Every text keyboard switches all of them between the two languages.
    const auto languageKey = [this](TTouchKeyboard *board, int key) {
        Guard(QStringLiteral("kbdAuthKeyClick"), [=, this] { kbdAuthKeyClick(board, key); });
    };
    frmRestorePassword->kbdRestorePass->OnKeyClick = languageKey;
    if (frmWeb && frmWeb->kbdWeb)
        frmWeb->kbdWeb->OnKeyClick = languageKey;
}

void TfrmMain::StartMessage()
{
    if (!CreateOffice())
        return;
    WireOffice();
    ShowScreen(msHome);
    OfficeConnectionLost();
    const TKioskIniOptions &ini = Office()->Options()->IniOptions;
    if (ini.LogOutInterval > 30)
        IdleWatch->SetTimeout(ini.LogOutInterval);
    if (ini.RestartGameTime > 0)
        GameIdleWatch->SetTimeout(ini.RestartGameTime);
    LayoutOfficeButtons();
}

void TfrmMain::WireOffice()
{
    TKioskOffice *office = Office();
    ConfigureCadence(true, true);

    // Each event runs guarded: what it throws takes the road of unhandled exceptions.
    WireOfficeEvents();
    office->OnPayOutDone = [this](qint32 requested, qint32 paid) {
        Guard(QStringLiteral("OfficePayOutDone"), [=, this] { OfficePayOutDone(requested, paid); });
    };
    office->OnPinPayOutOrder = [this](const TLocalPinPayOutOrder &order) {
        Guard(QStringLiteral("OfficePinPayOutOrder"), [&, this] { OfficePinPayOutOrder(order); });
    };
    office->OnDispenseError = [this](int code, int notPaid) {
        Guard(QStringLiteral("OfficeDispenseError"), [=, this] { OfficeDispenseError(code, notPaid); });
    };
    office->OnWindowsLockRequired = [this](quint8 required) {
        Guard(QStringLiteral("OfficeWindowsLockRequired"), [=, this] { OfficeWindowsLockRequired(required); });
    };
    office->OnPinCodeReply = [this](const QByteArray &reply) {
        Guard(QStringLiteral("OfficePinCodeReply"), [&, this] { OfficePinCodeReply(reply); });
    };
    office->OnConnected = [](TKioskOffice *) {};
}

// --------------------------------------------------------------- screens

QString TfrmMain::BalanceText() const
{
    return FormatText(Localizer().KioskSection().YourBalance(), {UserCreditUdnm()});
}

void TfrmMain::ShowOfficeHeader()
{
    lblOfficeHeader->setText(FormatText(Localizer().KioskSection().BalanceMenuTitle(), {UserCreditUdnm()}));
    lblLogOutRemind->setVisible(Office() && Office()->Options()->IniOptions.LogOutEnabled);
}

bool TfrmMain::PrepareScreen(quint8 screen)
{
    TKioskOffice *office = Office();
    TCustomBillValidator *acceptor = office ? office->BillAcceptor() : nullptr;
    switch (screen) {
    case msHome:
        if (AutoLoginActive && office && office->IsConnected() && office->UserAuthorized()) {
            ShowOfficeHeader();
            ShowPage(pgOffice);
        } else {
            frmSuppMenu->HideFrame();
            frmMenu->ShowFrame();
            ShowPage(pgMainMenu);
        }
        break;
    case msSuppMenu:
        frmMenu->HideFrame();
        frmSuppMenu->ShowFrame();
        ShowPage(pgMainMenu);
        break;
    case msAuthorize:
        if (AutoLoginActive && office && office->IsConnected() && office->IsTerminalAuthorized() &&
            (!acceptor || !acceptor->GetCassetteRemoved()) && !(ModifierKeys() & 1)) {
            PostAutoLogin();
            break;
        }
        if (ActionBinding::Tag(btnSaveLoginPass) != 1) {
            edtAuthLogin->clear();
            edtAuthPassword->clear();
        }
        if (office && office->Options()->IniOptions.AllowUserPinCodes) {
            btnPinCodeRegister->show();
            btnLoginRegister->hide();
        }
        edtAuthLogin->setEchoMode(office && office->Options()->IniOptions.HidePinCode ? QLineEdit::Password
                                                                                       : QLineEdit::Normal);
        ShowPage(pgAuthorize);
        edtAuthLogin->setFocus();
        break;
    case msRegister:
        ShowPage(pgRegister);
        break;
    case msRegisterLogin:
        edtRegLogin->clear();
        edtRegMail->clear();
        ShowPage(pgRegisterLogin);
        edtRegLogin->setFocus();
        break;
    case msRegisterPhone:
    case msPinPayOutPhone:
        edtRegPhone->setToolTip(QString());
        edtRegPhone->setText(PhoneMask);
        ActionBinding::Bind(btnRegPhoneNext, screen == msRegisterPhone ? actRegister : actPrintPinPayOut);
        ShowPage(pgRegisterPhone);
        break;
    case msRegisterPinCode:
        ShowPage(pgRegisterPinCode);
        break;
    case msOffice:
        ShowOfficeHeader();
        actGoBill->setEnabled(acceptor != nullptr);
        actGoDispenser->setEnabled(office && office->Dispenser());
        ShowPage(pgOffice);
        break;
    case msBillAcceptor:
        lblBillSum->setText(FormatText(Localizer().KioskSection().AmountText(), {0}));
        if (office && office->OpenPayment())
            ShowPage(pgBillAcceptor);
        else
            ShowInfoReturn(QStringLiteral("Купюроприемник не может принять платеж"), msOffice, false);
        break;
    case msDispenser:
        edtDispenserSum->setText(QStringLiteral("0"));
        ShowPage(pgDispenser);
        break;
    case msSystemMenu:
        edtAuthLogin->clear();
        edtAuthPassword->clear();
        UpdateSystemStats();
        lblSystemHeader->clear();
        btnGoPrinterTest->setEnabled(office && office->Printer() && office->Printer()->PrinterPresent &&
                                     office->Printer()->Enabled());
        ShowPage(pgSystemMenu);
        break;
    case msDispIncassation:
        PrepareDispIncassation();
        break;
    case msWeb:
        if (frmWeb)
            frmWeb->ToolBarResize();
        ShowPage(pgWeb);
        break;
    case msLauncher:
        btnLncrCancel->setText(ReturnScreen == msHome     ? QStringLiteral("Вернуться в меню")
                               : ReturnScreen == msOffice ? QStringLiteral("Вернуться в кабинет")
                                                          : QStringLiteral("Назад"));
        ShowPage(pgLauncher);
        break;
    case msBillOptions:
        if (!ShowBillOptions(frmBillOptions))
            return false;
        break;
    case msNone:
        break;
    case msRestorePassword:
        ShowFrameOnDummy(frmRestorePassword);
        frmRestorePassword->ShowFor(edtAuthLogin->text());
        break;
    case msDirectBill:
        if (acceptor) {
            ShowFrameOnDummy(frmDirectBill);
            frmDirectBill->Office = office;
            frmDirectBill->Start(ReturnScreen == msHome     ? QStringLiteral("Вернуться в меню")
                                 : ReturnScreen == msOffice ? QStringLiteral("Вернуться в кабинет")
                                                            : QStringLiteral("Назад"));
        } else if (FileLog) {
            FileLog->Post(QStringLiteral("Can't set DirectBill state cause BillAcceptor not created"));
        }
        break;
    case msSetNominals:
        PrepareSetNominals();
        break;
    default:
        break;
    }
    return true;
}

void TfrmMain::ShowScreen(quint8 screen)
{
    if (!PrepareScreen(screen))
        return;
    TKioskOffice *office = Office();
    const bool player = office && office->UserAuthorized();
    btnLogOut->setVisible((player && office->Options()->IniOptions.LogOutEnabled) || ServiceSession);
    lblHeaderText->setVisible(player);
    lblHeaderText->setText(BalanceText());
    prgsWeb->setVisible(screen == msWeb);
    CurrentScreen = TMainScreen(screen);
    if (screen == msWeb) {
        WebTicks = 0;
        tmrWebTimer();
    }
    ActionBinding::SetVisible(actGoCheckPayOutFromDisp, false);
    const QString phone = office ? office->Options()->IniOptions.SupportPhone : QString();
    LblSupportPhone->setVisible(!phone.isEmpty());
    if (!phone.isEmpty())
        LblSupportPhone->setText(QStringLiteral("Support phone: ") + phone);
    StartupTrace::Mark(QStringLiteral("screen ") + MainScreenName(screen));
}

void TfrmMain::ReturnToHome()
{
    // Every screen that takes input is left alone, so a player or an operator
    // typing there is not thrown out while the link is down.
    switch (CurrentScreen) {
    case msAuthorize:
    case msRegister:
    case msRegisterLogin:
    case msRegisterPhone:
    case msRegisterPinCode:
    case msDispenser:
    case msSystemMenu:
    case msDispIncassation:
    case msBillOptions:
    case msNone:
    case msRestorePassword:
    case msPinPayOutPhone:
    case msSetNominals:
        return;
    default:
        break;
    }
    // The operator's pages reached without ShowScreen take input too.
    const QString page = PageName();
    if (page == QLatin1String("SystemOptions") || page == QLatin1String("KioskRegister") ||
        page == QLatin1String("UnlockWindows"))
        return;
    ShowScreen(msHome);
}

void TfrmMain::LayoutOfficeButtons()
{
    if (!Office())
        return;
    const TKioskIniOptions &o = Office()->Options()->IniOptions;
    const QList<std::pair<QPushButton *, bool>> buttons = {
        {btnOfficeMenu, o.MenuButtonVisible},         {btnOfficeBill, o.BillButtonVisible},
        {btnOfficePayOut, o.PayoutButtonVisible},     {btnOfficeStartGame, o.StartGameButtonVisible},
        {btnOfficeCheck, o.PinPayButtonVisible},
    };
    int i = 0;
    for (const auto &[button, visible] : buttons) {
        button->setVisible(visible);
        if (!visible)
            continue;
        const int w = button->width();
        const int h = button->height();
        const int left = int(std::nearbyint(w * 0.373)) + (i / 3) * int(std::nearbyint(w * 1.152));
        const int top = int(std::nearbyint(h * 1.798)) + (i % 3) * int(std::nearbyint(h * 1.348));
        button->move(left, top);
        ++i;
    }
}

int TfrmMain::ModifierKeys() const
{
    return ModifierSource ? ModifierSource() : 0;
}

void TfrmMain::PostAutoLogin()
{
    QMetaObject::invokeMethod(
        this, [this] { Guard(QStringLiteral("AutoLogin"), [this] { WMAutoLogin(); }); }, Qt::QueuedConnection);
}

void TfrmMain::WMAutoLogin()
{
    if (Office() && Office()->IsConnected() && Office()->IsTerminalAuthorized())
        AutoLogin();
}

void TfrmMain::FrameClosed(TBaseKioskFrame *frame, int result)
{
    if (frame == frmRestorePassword)
        RestorePasswordClosed(result);
    else if (frame == frmBillOptions)
        BillOptionsFrameClosed(result);
    else if (frame == frmDirectBill)
        DirectBillFrameClosed(result);
    else if (frame == frmMenu || frame == frmSuppMenu)
        MenuFrameClosed(frame, result);
}

void TfrmMain::NotebookPageChanged()
{
    // Amounts are written with a point whatever the regional settings; the
    // receipts and statistics format their own numbers that way.
    if (Operator)
        Operator->PageChanged(Notebook->currentWidget());
}

// --------------------------------------------------------------- keyboards

void TfrmMain::LoadKeyboards(int lang)
{
    TTouchKeyboard *kbdRestorePass = frmRestorePassword ? frmRestorePassword->kbdRestorePass : nullptr;
    LoadKeyboardBoards({kbdAuth, kbdRegLogin, kbdOptions, kbdSelfRegister, frmWeb ? frmWeb->kbdWeb : nullptr, kbdRestorePass},
                       {kbdAuth, kbdRegLogin, kbdSelfRegister, kbdRestorePass}, lang);
}

// --------------------------------------------------------------- the end

void TfrmMain::FormClose()
{
    FolderSync.reset();
    for (QTimer *t : {tmrReconnect, tmrWeb, tmrLauncher, tmrWatchDog})
        if (t)
            t->stop();
    FreeOffice();
}

void TfrmMain::AppEventsException(const TUnhandledException &e)
{
    const QString &where = e.Where;
    const QString &what = e.What;
    // One countdown at a time; a second failure during it changes nothing.
    if (m_fatalRunning)
        return;
    m_fatalRunning = true;
    if (FileLog)
        FileLog->Post(QStringLiteral("[%1] Необработанное исключение: %2").arg(where, what));
    FreeOffice();
    const std::function<void()> restart = Place().Restart ? Place().Restart : std::function<void()>([] { RestartSelf(); });
    try {
        TFatalErrorForm form(nullptr, restart, Place().FatalSecondMs);
        form.setObjectName(QStringLiteral("FatalErrorForm"));
        form.RunCountdown(FatalCountdownSeconds, what);
    } catch (...) {
        restart();
    }
    m_fatalRunning = false;
}
