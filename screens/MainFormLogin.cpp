// Player login on the main form, the automatic login of a kiosk kept on one
// account, the operator's service login with the kiosk's own system login,
// logout, registration by login and e-mail or by phone, PIN codes that serve
// as logins, and the password-restore frame.
#include "mainform.h"

#include "ActionBinding.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "MiscFunc.h"
#include "Receipts.h"
#include "RestorePasswordFrame.h"
#include "ServerPackets.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
const QString kChecking = QStringLiteral("Подождите. Идет проверка введенных данных...");
const QString kNoLink = QStringLiteral("Отсутствует связь с сервером");
} // namespace

void TfrmMain::actAuthorizeExecute()
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    // On a kiosk without a keyboard the operator's gesture is pulling the cashbox.
    TCustomBillValidator *acceptor = office->BillAcceptor();
    const bool service = (acceptor && acceptor->GetCassetteRemoved()) || (ModifierKeys() & 1);
    if (LoginEntered(edtAuthLogin->text(), edtAuthPassword->text(), service, CurrentScreen))
        ShowScreen(msSystemMenu);
}

void TfrmMain::AutoLogin()
{
    if (!AutoLoginActive)
        return;
    if (AutoLoginName.isEmpty() || AutoLoginPassword.isEmpty()) {
        if (FileLog && AutoLoginName.isEmpty())
            FileLog->Post(QStringLiteral("Не заполнен параметр \"Login\" секции \"AutoLogin\" ini-файла для "
                                         "автоматической авторизации"));
        if (FileLog && AutoLoginPassword.isEmpty())
            FileLog->Post(QStringLiteral("Не заполнен параметр \"Password\" секции \"AutoLogin\" ini-файла для "
                                         "автоматической авторизации"));
        return;
    }
    ShowInfo(kChecking, false, false);
    repaint();
    if (!Offline())
        Office()->UserLogin(AutoLoginName, AutoLoginPassword);
    else
        ShowInfoReturn(kNoLink, CurrentScreen, false);
}

void TfrmMain::btnSaveLoginPassClick()
{
    const bool on = ActionBinding::Tag(btnSaveLoginPass) == 0;
    ActionBinding::SetTag(btnSaveLoginPass, on ? 1 : 0);
    btnSaveLoginPass->setChecked(on);
}

void TfrmMain::actLogOutExecute()
{
    KillGame();
    if (Office())
        Office()->Logout();
}

void TfrmMain::OfficeLogout()
{
    ServiceLogin.clear();
    ServiceSession = false;
    ShowScreen(msHome);
}

void TfrmMain::actGoRegisterExecute()
{
    if (Offline()) {
        ShowInfo(QStringLiteral("Нет связи с сервером"), true, false);
        return;
    }
    switch (ActionBinding::Tag(ActionBinding::FiredBy())) {
    case 0: ShowScreen(msRegister); break;
    case 1: ShowScreen(msRegisterLogin); break;
    case 2: ShowScreen(msRegisterPhone); break;
    case 3: ShowScreen(msRegisterPinCode); break;
    default: break;
    }
}

void TfrmMain::actRegisterExecute()
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    const auto refuse = [this](const QString &text) { ShowInfoReturn(text, CurrentScreen, true); };
    switch (CurrentScreen) {
    case msRegisterLogin: {
        const QString login = edtRegLogin->text();
        const QString mail = edtRegMail->text();
        if (login.size() < 3)
            refuse(QStringLiteral("Минимальная длина логина 3 символа"));
        else if (mail.isEmpty())
            refuse(QStringLiteral("Необходимо ввести адрес электронной почты"));
        else if (!mail.contains(u'@') || !mail.contains(u'.'))
            refuse(QStringLiteral("Некоррекный E-Mail"));
        else
            office->RegisterUser(login, mail);
        break;
    }
    case msRegisterPhone:
        if (edtRegPhone->text().contains(u'_'))
            refuse(QStringLiteral("Неверный номер телефона"));
        else
            office->RegisterByPhone(DigitsOnly(edtRegPhone->text()));
        break;
    case msRegisterPinCode:
        office->RequestPinCode(0);
        break;
    default:
        break;
    }
}

QString TfrmMain::PhoneDigits() const
{
    // The typed digits live in the edit's hint; the edit shows the mask.
    return edtRegPhone->toolTip();
}

void TfrmMain::ShowPhoneMask()
{
    QString shown = PhoneMask;
    const QString digits = PhoneDigits();
    int next = 0;
    for (qsizetype i = 0; i < shown.size() && next < digits.size(); ++i)
        if (shown[i] == u'_')
            shown[i] = digits[next++];
    edtRegPhone->setText(shown);
}

void TfrmMain::kbdRegPhoneKeyClick(int index)
{
    QString digits = PhoneDigits();
    if (index >= 0 && index <= 9) {
        if (digits.size() < CountUnderscores(PhoneMask))
            digits += QString::number(index);
    } else if (index == 10) {
        digits.clear();
    } else if (index == 11) {
        digits.chop(1);
    } else {
        return;
    }
    edtRegPhone->setToolTip(digits);
    ShowPhoneMask();
}

void TfrmMain::OfficePinCodeReply(const QByteArray &reply)
{
    const auto parsed = ServerPackets::ParsePinCodeReply(reply);
    if (!parsed) {
        if (FileLog)
            FileLog->Post(QStringLiteral("Неверный ответ сервера на запрос пин-кода (%1 байт)").arg(reply.size()));
        return;
    }
    if (parsed->Success) {
        ShowInfo((QStringLiteral("Успешно создан пинкод.\r\nВаш пинкод: ") + parsed->PinCode).left(66), true, false);
        PrintPinCodeReceipt(parsed->PinCode);
        LoginWithPinCode(parsed->PinCode);
    } else if (CurrentScreen == msRegisterPinCode) {
        ShowInfoReturn(parsed->Text, msRegisterPinCode, true);
    }
}

void TfrmMain::PrintPinCodeReceipt(const QString &pin)
{
    if (!Office())
        return;
    PrintLines(Receipts::PinCode(pin, Office()->IOManager()->TerminalNumber(), QDateTime::currentDateTime()));
}

void TfrmMain::LoginWithPinCode(const QString &pin)
{
    if (!Offline())
        Office()->UserLogin(pin, QString());
    else
        ShowInfoReturn(kNoLink, CurrentScreen, false);
}

void TfrmMain::actGoRestorePasswordExecute()
{
    ShowScreen(msRestorePassword);
}

void TfrmMain::RestorePasswordClosed(int result)
{
    frmRestorePassword->HideFrame();
    if (result != 0) {
        ShowScreen(msAuthorize);
        return;
    }
    // The server offers no restore request: the player is told so at once
    // instead of being left on a waiting notice.
    if (Offline())
        ShowInfo(QStringLiteral("Нет связи с сервером"), true, false);
    else
        ShowInfoReturn(QStringLiteral("Восстановление пароля временно недоступно"), msAuthorize, true);
}
