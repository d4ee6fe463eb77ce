#include "alternateform.h"

#include "ActionBinding.h"
#include "BillOptionsFrame.h"
#include "DataBaseRecords.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "IniFile.h"
#include "ModalMessage.h"
#include "OperatorScreens.h"
#include "Receipts.h"
#include "RestorePasswordFrame.h"
#include "ServerEvents.h"
#include "StartupTrace.h"
#include "TouchKeyboard.h"
#include "UpdateFrame.h"
#include "VariousUtils.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {
const QString kCheckingLink = QStringLiteral("Подождите. Проверка связи с сервером...");
const QString kDeposited = QStringLiteral("Деньги зачислены на Ваш счет");
const QString kDepositLater = QStringLiteral("Не удалось зачислить деньги на Ваш счет немедленно. Деньги будут зачислены "
                                             "на Ваш счет позже.\nСохраняйте чек до зачисления денег на счет.");

QString RoublesText(qint32 units)
{
    return QString::number(units) + QStringLiteral(" рублей");
}
} // namespace

TfrmAlternate::TfrmAlternate(const TKioskFormPlace &place, QWidget *parent) : TKioskFormBase(place, parent)
{
    setObjectName(QStringLiteral("frmAlternate"));
    setWindowTitle(QStringLiteral("tervane"));
    FormCreate();
}

TfrmAlternate::~TfrmAlternate()
{
    TKioskFormBase::FormClose();
}

// --------------------------------------------------------------- creation

void TfrmAlternate::FormCreate()
{
    m_view = ReadViewOptions(TMemIniFile(Place().IniFile));
    BuildFrame();
    CreateActions();
    BuildHeader();
    BuildPages();
    // Without the server this form never reboots the machine.
    WatchDog = std::make_unique<TWatchDogCadence>(0, Now());
    SpreadBodyPicture();
    Notebook->setCurrentWidget(pgMainMenu);
    PostStartMessage();
    CreateFrames();
    LoadKeyboardsAndScale();
    tmrReconnect->start();
    tmrWatchDog->start();
}

void TfrmAlternate::CreateFrames()
{
    const QPixmap picture = BodyPicture();
    frmBillOptions = new TfrmBillOptions(grbDummy, true, picture);
    frmBillOptions->setObjectName(QStringLiteral("frmBillOptions"));
    frmUpdate = new TfrmUpdate(grbDummy, true, picture);
    frmUpdate->setObjectName(QStringLiteral("frmUpdate"));
    frmRestorePassword = new TfrmRestorePassword(grbDummy, true, picture);
    frmRestorePassword->setObjectName(QStringLiteral("frmRestorePassword"));
    for (TBaseKioskFrame *frame : {static_cast<TBaseKioskFrame *>(frmBillOptions), static_cast<TBaseKioskFrame *>(frmUpdate),
                                   static_cast<TBaseKioskFrame *>(frmRestorePassword)}) {
        frame->move(0, 0);
        WireFrame(frame);
    }
    frmRestorePassword->kbdRestorePass->OnKeyClick = [this](TTouchKeyboard *board, int key) {
        Guard(QStringLiteral("kbdRestorePass"), [=, this] { kbdAuthKeyClick(board, key); });
    };
}

void TfrmAlternate::StartMessage()
{
    if (!CreateOffice())
        return;
    WireOffice();
    ShowScreen(asMainMenu);
    OfficeConnectionLost();
    const int logOut = Office()->Options()->IniOptions.LogOutInterval;
    if (logOut > 30)
        IdleWatch->SetTimeout(logOut);
}

void TfrmAlternate::WireOffice()
{
    // The deferred commands are not run from this form's tick, and its header
    // names no reason for a refused terminal login.
    ConfigureCadence(false, false);
    WireOfficeEvents();
}

TLinkState TfrmAlternate::LinkState() const
{
    TLinkState s;
    s.Connected = Office()->IsConnected();
    s.LoggedIn = Office()->IsTerminalAuthorized();
    s.TerminalAuthorized = s.LoggedIn;
    return s;
}

// --------------------------------------------------------------- screens

bool TfrmAlternate::PrepareScreen(quint8 screen)
{
    TKioskOffice *office = Office();
    switch (screen) {
    case asMainMenu:
        actLogOutExecute();
        // Whatever the player was waiting for ends with his visit.
        PendingCheck = 0;
        ShowPage(pgMainMenu);
        break;
    case asByAccount:
        edtAuthLogin->clear();
        edtAuthPassword->clear();
        ShowPage(pgByAccount);
        edtAuthLogin->setFocus();
        break;
    case asSelectionList:
        // The voucher purchase has no list to show: nothing leads here.
        return false;
    case asBillAcceptor:
        lblBillSum->setText(RoublesText(0));
        if (office && office->OpenPayment())
            ShowPage(pgBillAcceptor);
        else
            ShowInfoReturn(QStringLiteral("Купюроприемник не может принять платеж"), asMainMenu, false);
        break;
    case asSystemMenu:
        Operator->UpdateSystemStats();
        lblSystemHeader->clear();
        ShowPage(Operator->pgSystemMenu);
        break;
    case asBillOptions:
        if (!ShowBillOptions(frmBillOptions))
            return false;
        break;
    case asUpdate:
        ShowFrameOnDummy(frmUpdate);
        frmUpdate->StartUpdate();
        break;
    case asRestorePassword:
        ShowFrameOnDummy(frmRestorePassword);
        frmRestorePassword->ShowFor(edtAuthLogin->text());
        break;
    default:
        break;
    }
    return true;
}

void TfrmAlternate::ShowScreen(quint8 screen)
{
    if (!PrepareScreen(screen))
        return;
    btnLogOut->setVisible(ServiceSession);
    CurrentScreen = TAltScreen(screen);
    StartupTrace::Mark(QStringLiteral("screen ") + AltScreenName(screen));
}

void TfrmAlternate::ReturnToHome()
{
    // Screens that take input are left alone, so a player or an operator
    // typing there is not thrown out while the link is down.
    switch (CurrentScreen) {
    case asByAccount:
    case asSystemMenu:
    case asUpdate:
    case asBillOptions:
    case asRestorePassword:
        return;
    default:
        ShowScreen(asMainMenu);
    }
}

void TfrmAlternate::IdleTimeout()
{
    // Whatever the screen: the player is logged out, a running payment is
    // closed into its order by the office.
    ShowScreen(asMainMenu);
}

void TfrmAlternate::NotebookPageChanged()
{
    Operator->PageChanged(Notebook->currentWidget());
}

void TfrmAlternate::LoadKeyboards(int lang)
{
    TTouchKeyboard *kbdRestorePass = frmRestorePassword ? frmRestorePassword->kbdRestorePass : nullptr;
    LoadKeyboardBoards({kbdAuth, Operator->kbdOptions, Operator->kbdSelfRegister, kbdRestorePass},
                       {kbdAuth, Operator->kbdSelfRegister, kbdRestorePass}, lang);
}

void TfrmAlternate::FrameClosed(TBaseKioskFrame *frame, int result)
{
    if (frame == frmRestorePassword)
        RestorePasswordClosed(result);
    else if (frame == frmUpdate)
        UpdateClosed(result);
    else if (frame == frmBillOptions)
        BillOptionsClosed(result);
}

void TfrmAlternate::RestorePasswordClosed(int result)
{
    frmRestorePassword->HideFrame();
    if (result != 0)
        ShowScreen(asByAccount);
    else if (Offline())
        ShowInfo(QStringLiteral("Потеряна связь с сервером"), true, false);
    else
        // The server offers no restore request: the player is told so rather
        // than left on an empty page.
        ShowInfoReturn(QStringLiteral("Восстановление пароля временно недоступно"), asByAccount, true);
}

void TfrmAlternate::UpdateClosed(int result)
{
    frmUpdate->HideFrame();
    if (result == 0) {
        ShowScreen(asMainMenu);
        // The new build takes over once this one has ended.
        close();
    } else {
        ShowInfo(frmUpdate->ResultText, true, false);
    }
}

void TfrmAlternate::BillOptionsClosed(int result)
{
    Operator->BillOptionsClosed(frmBillOptions, result);
}

// --------------------------------------------------------------- the player

void TfrmAlternate::actByAccountExecute()
{
    // The operator logs in on the player's page, with or without the server.
    if (LoginEntered(edtAuthLogin->text(), edtAuthPassword->text(), true, CurrentScreen))
        ShowScreen(asSystemMenu);
}

void TfrmAlternate::actLogOutExecute()
{
    if (Office())
        Office()->Logout();
}

void TfrmAlternate::LogOut()
{
    if (!OperatorWorksOffline())
        actLogOutExecute();
}

void TfrmAlternate::OfficeLogout()
{
    ServiceLogin.clear();
    ServiceSession = false;
}

void TfrmAlternate::actGoBillExecute()
{
    if (Offline())
        return;
    // Nothing is sent: the server checks on its own and answers with event 48.
    ShowInfo(kCheckingLink, false, false);
    PendingCheck = CheckPending;
    AccountLogin = Office()->Login();
}

void TfrmAlternate::OfficeBillAccepted(qint32)
{
    lblBillSum->setText(RoublesText(BillCreditUdnm()));
    IdleWatch->ResetIdle();
}

void TfrmAlternate::actBillBackExecute()
{
    PaymentBack(asMainMenu);
}

void TfrmAlternate::actBillConfirmExecute()
{
    PaymentConfirm(asMainMenu);
}

void TfrmAlternate::actSaveOptionsExecute()
{
    if (!Office())
        return;
    Office()->SaveOptions();
    const int logOut = Office()->Options()->IniOptions.LogOutInterval;
    IdleWatch->SetTimeout(logOut > 30 ? logOut : 30);
}

void TfrmAlternate::OfficeServerEvent(quint8 code, quint8 success, const QString &text)
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    switch (code) {
    case EventCodes::TerminalLogin:
    case 1:
        if (success) {
            lblHeaderMessage->clear();
            lblSystemHeader->clear();
            StartupTrace::Mark(QStringLiteral("terminal-logged-in"));
        } else {
            lblHeaderMessage->setText(TReconnectCadence::OutOfServiceText);
            lblSystemHeader->setText(text);
        }
        break;
    case EventCodes::ServerMessage:
        ShowInfoReturn(text, asMainMenu, false);
        break;
    case EventCodes::Hello:
        if (!success && office->IOManager()->UpdateVerdict() == 2)
            HandOverToUpdater();
        break;
    case EventCodes::UserLogin:
        btnLogOut->hide();
        // A reply that names no player logs nobody in: there is no balance to ask for.
        if (success && office->UserAuthorized())
            office->RequestBalance();
        else
            ShowInfoReturn(text, asMainMenu, false);
        break;
    case EventCodes::Balance:
        if (success)
            actGoBillExecute();
        else
            ShowInfoReturn(text, asMainMenu, false);
        break;
    case EventCodes::GroupCheck:
        // Only the wait that actGoBill began is answered; a check nobody waits for changes nothing.
        if (PendingCheck != CheckPending)
            break;
        PendingCheck = 0;
        if (!success)
            ShowInfoReturn(QStringLiteral("Ошибка связи с сервером"), asMainMenu, false);
        else if (office->Options()->ServerOptions.BankLimit > 0)
            ShowScreen(asBillAcceptor);
        else
            ShowInfoReturn(QStringLiteral("Устройство не может принять платеж"), asMainMenu, false);
        break;
    case EventCodes::BillOrder:
        if (CurrentScreen != asBillAcceptor)
            break;
        if (success) {
            // Whatever was paid, the player reads the same; the menu button
            // takes him on at once, the idle time-out does so later.
            ShowInfo(kDeposited, true, false);
            DepositedAmount = 0;
        } else {
            ShowInfo(kDepositLater, true, false);
        }
        break;
    case EventCodes::SelfRegister:
        ShowInfoReturn(text, CurrentScreen, false);
        break;
    default:
        break;
    }
}

// --------------------------------------------------------------- receipts

void TfrmAlternate::OfficeBillOrder(const TLocalBillOrder &order)
{
    if (!Office())
        return;
    PrintLines(Receipts::FixedBillOrder(order, Office()->IOManager()->TerminalNumber(), AccountLogin,
                                        QDateTime::currentDateTime()));
}

void TfrmAlternate::OfficePayOrder(const TLocalPayOrder &order)
{
    if (!Office() || (order.State != posPaid && order.State != posConfirmed))
        return;
    PrintLines(Receipts::FixedPayOrder(order, Office()->IOManager()->TerminalNumber(), AccountLogin,
                                       QDateTime::currentDateTime()));
}

// --------------------------------------------------------------- unhandled exceptions

void TfrmAlternate::AppEventsException(const TUnhandledException &e)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[%1] Необработанное исключение %2: %3").arg(e.Where, e.ClassName, e.Message));
    PendingCheck = 0;
    // The program goes on. The player is logged out, which closes a running
    // payment into his order; notes the acceptor still stacks are booked to
    // him by the office as well.
    TKioskOffice *office = Office();
    if (office && (office->UserAuthorized() || office->Status() == ksBilling)) {
        try {
            office->Logout();
        } catch (const std::exception &failure) {
            if (FileLog)
                FileLog->Post(QStringLiteral("[%1] Выход игрока не удался: %2").arg(e.Where, QString::fromUtf8(failure.what())));
        } catch (...) {
        }
    }
    const QString text = QStringLiteral("Приложение вызвало ошибку %1 с сообщением \"%2\"").arg(e.ClassName, e.Message);
    try {
        ShowInfoReturn(text, asMainMenu, false);
    } catch (...) {
        ShowModalMessage(text);
    }
}
