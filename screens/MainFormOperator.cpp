// The operator screens reached from the service login: the system menu with
// its statistics, collections, cassette loading, limits, the printer test,
// the system login and password, self-registration, unlocking, and the
// lock-down notice. The pages are built here; the operator's work on them is
// still to come (stubs below).
#include "mainform.h"

#include "ActionBinding.h"
#include "ScreenFonts.h"
#include "BillOptionsFrame.h"
#include "TouchKeyboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit *Edit(QWidget *parent, const QString &name, const QRect &g, bool masked = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(g);
    e->setFont(PixelFont(24));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}
} // namespace

void TfrmMain::CreateOperatorActions() {}

void TfrmMain::BuildOperatorPages()
{
    QWidget *p = pgSystemMenu = AddPage(QStringLiteral("SystemMenu"), QStringLiteral("imgSystemMenu"));
    lblSystemHeader = new QLabel(QStringLiteral("Киоск '00-00-00-00-00-00' не зарегистрирован"), p);
    lblSystemHeader->setObjectName(QStringLiteral("lblSystemHeader"));
    lblSystemHeader->setGeometry(40, 10, 944, 40);
    lblSystemHeader->setAlignment(Qt::AlignCenter);
    lblSystemHeader->setFont(PixelFont(22, true));
    btnGoPrinterTest = new QPushButton(QStringLiteral("Printer"), p);
    btnGoPrinterTest->setObjectName(QStringLiteral("btnGoPrinterTest"));
    btnGoPrinterTest->setGeometry(40, 580, 200, 70);
    btnGoPrinterTest->setFont(PixelFont(20, true));
    btnGoPrinterTest->setFocusPolicy(Qt::NoFocus);

    pgDispIncassation = AddPage(QStringLiteral("DispIncassation"), QStringLiteral("imgIncassation"));

    p = pgSystemOptions = AddPage(QStringLiteral("SystemOptions"), QStringLiteral("imgOptions"));
    edtCPOld = Edit(p, QStringLiteral("edtCPOld"), QRect(60, 60, 300, 40), true);
    edtCPNew = Edit(p, QStringLiteral("edtCPNew"), QRect(60, 120, 300, 40), true);
    edtCPConf = Edit(p, QStringLiteral("edtCPConf"), QRect(60, 180, 300, 40), true);
    edtCLOld = Edit(p, QStringLiteral("edtCLOld"), QRect(560, 60, 300, 40));
    edtCLNew = Edit(p, QStringLiteral("edtCLNew"), QRect(560, 120, 300, 40));
    edtCLConf = Edit(p, QStringLiteral("edtCLConf"), QRect(560, 180, 300, 40));
    kbdOptions = new TTouchKeyboard(p);
    kbdOptions->setObjectName(QStringLiteral("kbdOptions"));
    kbdOptions->setGeometry(0, 668 - 190, 1024, 190);
    kbdOptions->OnKeyClick = [this](TTouchKeyboard *b, int key) { kbdAuthKeyClick(b, key); };

    p = pgKioskRegister = AddPage(QStringLiteral("KioskRegister"), QStringLiteral("imgKioskRegister"));
    edtSlfRegLogin = Edit(p, QStringLiteral("edtSlfRegLogin"), QRect(400, 60, 400, 40));
    edtSlfRegPassword = Edit(p, QStringLiteral("edtSlfRegPassword"), QRect(400, 130, 400, 40), true);
    edtSlfRegComment = Edit(p, QStringLiteral("edtSlfRegComment"), QRect(400, 200, 400, 40));
    kbdSelfRegister = new TTouchKeyboard(p);
    kbdSelfRegister->setObjectName(QStringLiteral("kbdSelfRegister"));
    kbdSelfRegister->setGeometry(0, 668 - 190, 1024, 190);
    kbdSelfRegister->OnKeyClick = [this](TTouchKeyboard *b, int key) { kbdAuthKeyClick(b, key); };

    pgUnlockWindows = AddPage(QStringLiteral("UnlockWindows"), QStringLiteral("imgUnlockWindows"));
}

void TfrmMain::UpdateSystemStats() {}

void TfrmMain::PrepareDispIncassation()
{
    ShowPage(pgDispIncassation);
}

void TfrmMain::PrepareSetNominals()
{
    ShowPage(pgDispIncassation);
}

void TfrmMain::BillOptionsFrameClosed(int)
{
    frmBillOptions->HideFrame();
    ShowScreen(msSystemMenu);
}

void TfrmMain::OfficeWindowsLockRequired(quint8)
{
    lblNeedWindowsLock->hide();
}

void TfrmMain::LockNoticeTimeout() {}
