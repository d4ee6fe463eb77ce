// The operator screens of the main form, reached from the service login: the
// pages themselves are the shared operator pages (OperatorScreens.h), put on
// this form's notebook with its screens; the lock-down notice is this form's own.
#include "mainform.h"

#include "BillOptionsFrame.h"
#include "LockWindowsFrm.h"
#include "OperatorScreens.h"
#include "VariousUtils.h"

#include <QAbstractButton>
#include <QLabel>

void TfrmMain::CreateOperatorActions()
{
    TOperatorScreens::THost host;
    host.Form = this;
    host.SystemMenu = msSystemMenu;
    host.BillOptions = msBillOptions;
    host.DispIncassation = msDispIncassation;
    host.SetNominals = msSetNominals;
    host.ShowScreen = [this](int screen) { ShowScreen(quint8(screen)); };
    host.CurrentScreen = [this] { return int(CurrentScreen); };
    host.GoSystemMenu = actGoSystemMenu;
    host.ServiceLogin = [this] { return ServiceLogin; };
    host.SetServiceLogin = [this](const QString &login) { ServiceLogin = login; };
    host.RestartIdle = [this] {
        const int interval = Office() ? Office()->Options()->IniOptions.LogOutInterval : 0;
        IdleWatch->SetTimeout(interval > 30 ? interval : 30);
        IdleWatch->Start();
    };
    host.TextKeyClick = [this](TTouchKeyboard *board, int key) { kbdAuthKeyClick(board, key); };
    Operator = new TOperatorScreens(host, TOperatorScreens::TFeatures());
}

void TfrmMain::BuildOperatorPages()
{
    Operator->BuildPages();
    // The rest of the form reaches the operator pages' controls under their own names.
    pgSystemMenu = Operator->pgSystemMenu;
    pgDispIncassation = Operator->pgDispIncassation;
    pgSystemOptions = Operator->pgSystemOptions;
    pgKioskRegister = Operator->pgKioskRegister;
    pgUnlockWindows = Operator->pgUnlockWindows;
    lblSystemHeader = Operator->lblSystemHeader;
    btnGoPrinterTest = Operator->btnGoPrinterTest;
    edtCPOld = Operator->edtCPOld;
    edtCPNew = Operator->edtCPNew;
    edtCPConf = Operator->edtCPConf;
    edtCLOld = Operator->edtCLOld;
    edtCLNew = Operator->edtCLNew;
    edtCLConf = Operator->edtCLConf;
    edtSlfRegLogin = Operator->edtSlfRegLogin;
    edtSlfRegPassword = Operator->edtSlfRegPassword;
    edtSlfRegComment = Operator->edtSlfRegComment;
    kbdOptions = Operator->kbdOptions;
    kbdSelfRegister = Operator->kbdSelfRegister;
}

void TfrmMain::UpdateSystemStats()
{
    Operator->UpdateSystemStats();
}

void TfrmMain::PrepareDispIncassation()
{
    Operator->PrepareDispIncassation();
}

void TfrmMain::PrepareSetNominals()
{
    Operator->PrepareSetNominals();
}

void TfrmMain::BillOptionsFrameClosed(int result)
{
    Operator->BillOptionsClosed(frmBillOptions, result);
}

void TfrmMain::LogOut()
{
    if (OperatorWorksOffline()) {
        KillGame();
        return;
    }
    actLogOutExecute();
}

void TfrmMain::OfficeWindowsLockRequired(quint8 required)
{
    lblNeedWindowsLock->hide();
    TKioskOffice *office = Office();
    // Only a kiosk that pays out must be locked down before it works.
    if (!required || !office || !office->Dispenser())
        return;
    if (office->IsWindowsLocked()) {
        if (LockNotice->isVisible())
            LockNotice->close();
        return;
    }
    lblNeedWindowsLock->show();
    if (!LockNotice->isVisible())
        LockNotice->show();
}

void TfrmMain::LockNoticeTimeout()
{
    if (Office() && !Office()->IsWindowsLocked())
        LockNotice->ShowFinal();
}

void TfrmMain::btnPayServiceClick()
{
    ShowInfoReturn(QStringLiteral("Сервис временно недоступен"), msSuppMenu, true);
}

void TfrmMain::btnLogOutEnabledClick(QAbstractButton *button)
{
    if (button)
        button->setProperty("ImageIndex", button->property("ImageIndex").toInt() == 1 ? 0 : 1);
}
