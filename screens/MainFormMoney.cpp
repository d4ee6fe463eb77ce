// Paying in and out on the main form: the bill screen, the payout keypad, the
// PIN payout by SMS, the receipts, and the form's answers to the office's and
// the server's events. The office does the money work; the form asks, shows
// the results in the player's words and prints.
#include "mainform.h"

#include "ActionBinding.h"
#include "DataBaseRecords.h"
#include "DataUploader.h"
#include "DayCountTime.h"
#include "DeviceInterfaces.h"
#include "DeviceReports.h"
#include "DirectBillFrame.h"
#include "ErrorHandling.h"
#include "ServerEvents.h"
#include "FolderSync.h"
#include "IOManage.h"
#include "KioskPrinter.h"
#include "Localize.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "Receipts.h"
#include "StartupTrace.h"
#include "VariousUtils.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QLineEdit>

#include <limits>

namespace {
const QString kWaitProcessing = QStringLiteral("Подождите. Идет обработка информации...");
const QString kCannotPay = QStringLiteral("Невозможно осуществить выплату\n");

QString ReasonText(int reason)
{
    QString text;
    TKioskOffice::PayOutReasonText(reason, text);
    return text;
}
} // namespace

// --------------------------------------------------------------- paying in

void TfrmMain::actGoBillExecute()
{
    if (Offline())
        return;
    ReturnScreen = CurrentScreen == msOffice ? msOffice : msHome;
    ShowInfo(QStringLiteral("Подождите. Проверка связи с сервером..."), false, false);
    if (Office()->Options()->ServerOptions.BankLimit > 0)
        ShowScreen(msBillAcceptor);
    else
        ShowInfoReturn(QStringLiteral("Устройство не может принять платеж"), msOffice, false);
}

void TfrmMain::OfficeBillAccepted(qint32 amount)
{
    lblBillSum->setText(FormatText(Localizer().KioskSection().AmountText(), {BillCreditUdnm()}));
    IdleWatch->ResetIdle();
    GameIdleWatch->ResetIdle();
    if (CurrentScreen == msDirectBill)
        frmDirectBill->BillCredited(amount / 100);
}

void TfrmMain::actBillBackExecute()
{
    PaymentBack(msOffice);
}

void TfrmMain::actBillConfirmExecute()
{
    PaymentConfirm(msOffice);
}

// --------------------------------------------------------------- paying out

void TfrmMain::actGoDispenserExecute()
{
    if (!Offline())
        ShowScreen(msDispenser);
}

void TfrmMain::kbdPayOutKeyClick(int index)
{
    QString text = edtDispenserSum->text();
    if (index >= 0 && index <= 9) {
        if (text.size() < 6) {
            text += QString::number(index);
            while (text.size() > 1 && text.startsWith(u'0'))
                text.remove(0, 1);
        }
    } else if (index == 10) {
        text.chop(1);
        if (text.isEmpty())
            text = QStringLiteral("0");
    } else if (index == 11) {
        text = QStringLiteral("0");
    } else if (index == 12 || index == 13) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        text = QString::number((ok ? value : 0) + (index == 12 ? 50 : 100));
    } else {
        return;
    }
    edtDispenserSum->setText(text);
}

qint32 TfrmMain::PayOutAmount() const
{
    bool ok = false;
    const qint64 units = edtDispenserSum->text().toLongLong(&ok);
    if (!ok || units < 0 || units > std::numeric_limits<qint32>::max() / 100)
        return 0;
    return qint32(units * 100);
}

bool TfrmMain::IsDeviceFault(int reason)
{
    // Refusals by rule (over the balance, no player, the limit, a payout
    // running, an empty cassette) say nothing about the device, and a
    // dispenser the office holds blocked (after a fault, or until an operator
    // has checked a payout) is refused by the office itself for as long as
    // that lasts.
    return reason == cdDeviceFault || reason == cdNotReady || reason == cdCassetteNotSupported;
}

void TfrmMain::actDispenseExecute()
{
    TKioskOffice *office = Office();
    if (!office || !office->Dispenser()) {
        ShowInfoReturn(QStringLiteral("Устройство выдачи купюр отсутствует"), CurrentScreen, false);
        return;
    }
    qint32 amount = PayOutAmount();
    if (amount <= 0) {
        ShowScreen(msOffice);
        return;
    }
    ShowInfo(kWaitProcessing, false, false);
    repaint();
    if (PayoutsBlocked) {
        UpdatePinPayFromDispButton();
        ShowInfo(kCannotPay + ReasonText(cdBlocked), true, false);
        return;
    }
    int reason = 0;
    if (office->CanPayOut(amount, reason)) {
        if (amount > 0) {
            office->StartPayOut(amount);
        } else {
            UpdatePinPayFromDispButton();
            ShowInfo(FormatText(Localizer().KioskSection().DispenserMinAmount(), {office->Dispenser()->GetMinNominal()}),
                     true, false);
        }
        return;
    }
    if (IsDeviceFault(reason))
        ReportDispenserBlocked();
    UpdatePinPayFromDispButton();
    ShowInfo(kCannotPay + ReasonText(reason), true, false);
}

void TfrmMain::OfficePayOutDone(qint32 requested, qint32 paid)
{
    if (CurrentScreen != msDispenser)
        return;
    const TKioskSection &texts = Localizer().KioskSection();
    if (paid == requested) {
        if (paid != PayOutAmount())
            UpdatePinPayFromDispButton();
        ShowInfo(FormatText(texts.Payed(), {paid / 100}), true, false);
    } else if (paid != 0) {
        ReportDispenserBlocked();
        UpdatePinPayFromDispButton();
        ShowInfo(FormatText(texts.PayedWithResidue(), {paid / 100, (requested - paid) / 100}), true, false);
    } else {
        ReportDispenserBlocked();
        UpdatePinPayFromDispButton();
        ShowInfo(FormatText(texts.DispenserCannotIssue(), {requested / 100}), true, false);
    }
}

void TfrmMain::OfficeDispenseError(int, int notPaid)
{
    ShowInfoReturn(FormatText(QStringLiteral("Возникла непредвиденная ошибка при выдаче средств.\nСумма запрошенная к "
                                             "выдаче (%d р.) заморожена. Для возврата этих средств обратитесь в службу "
                                             "поддержки"),
                              {notPaid}),
                   msOffice, false);
}

void TfrmMain::ReportDispenserBlocked()
{
    TKioskOffice *office = Office();
    if (!office || !office->Options()->IniOptions.LockDispenserOnError)
        return;
    if (!DispenserAlertSent) {
        DispenserAlertSent = true;
        TAlertRecord alert;
        alert.TerminalNumber = office->IOManager()->TerminalNumber();
        alert.Kind = AlertKind::DispenserBlocked;
        alert.Text = QStringLiteral("Dispenser zablokirovan");
        alert.IncassationId = 0;
        alert.Phone = office->Options()->IniOptions.AlertPhone.left(TAlertRecord::PhoneLength);
        office->IOManager()->SendAlert(alert.Bytes());
    }
    PayoutsBlocked = true;
}

void TfrmMain::UpdatePinPayFromDispButton()
{
    if (Office() && Office()->Options()->IniOptions.PinPayButtonVisibleFromDisp)
        ActionBinding::SetVisible(actGoCheckPayOutFromDisp, true);
}

// --------------------------------------------------------------- PIN payout by SMS

void TfrmMain::actGoCheckPayOutExecute()
{
    if (Offline())
        return;
    ReturnScreen = CurrentScreen == msOffice ? msOffice : msHome;
    ShowScreen(msPinPayOutPhone);
}

void TfrmMain::actGoCheckPayOutFromDispExecute()
{
    if (Offline())
        return;
    ReturnScreen = msOffice;
    ShowScreen(msPinPayOutPhone);
}

void TfrmMain::actPrintPinPayOutExecute()
{
    if (!Office() || edtRegPhone->text().contains(u'_'))
        return;
    const QString phone = DigitsOnly(edtRegPhone->text());
    if (Office()->Balance() >= 100) {
        ShowInfo(kWaitProcessing, false, false);
        repaint();
        Office()->CreatePinPayOutOrder(phone);
    } else {
        // Nothing to pay: the office creates no order, and the player is told why.
        Office()->CreatePinPayOutOrder(phone);
        ShowInfoReturn(QStringLiteral("На Вашем счету нет средств для выплаты"), ReturnScreen, false);
    }
}

// --------------------------------------------------------------- receipts

void TfrmMain::OfficeBillOrder(const TLocalBillOrder &order)
{
    if (!Office() || !Office()->Options()->IniOptions.PrinterOptions.PrintOnBill)
        return;
    PrintLines(Receipts::BillOrder(order, Office()->IOManager()->TerminalNumber(), Office()->Login(),
                                   QDateTime::currentDateTime()));
}

void TfrmMain::OfficePayOrder(const TLocalPayOrder &order)
{
    if (!Office() || (order.State != posPaid && order.State != posConfirmed))
        return;
    PrintLines(Receipts::PayOrder(order, Office()->IOManager()->TerminalNumber(), Office()->Login(),
                                  QDateTime::currentDateTime()));
}

void TfrmMain::OfficePinPayOutOrder(const TLocalPinPayOutOrder &order)
{
    if (!Office())
        return;
    // An order replayed long after it was made prints nothing.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 minutes = FromDayCount(order.Created).secsTo(now) / 60;
    if (minutes >= Office()->Options()->IniOptions.PinPayOutPrintTime)
        return;
    PrintLines(Receipts::PinPayOutOrder(order, Office()->IOManager()->TerminalNumber(), Office()->Login(), now));
}

// --------------------------------------------------------------- events

void TfrmMain::OfficeServerEvent(quint8 code, quint8 success, const QString &text)
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    TIOManager *io = office->IOManager();
    switch (code) {
    case EventCodes::TerminalLogin:
    case 1:
        if (success) {
            lblTerminalID->setText(QStringLiteral("ID=") + QString::number(io->TerminalNumber()));
            Uploader->Host = io->Host();
            Uploader->Port = io->UploadPort();
            Uploader->UploadId = io->UploadId();
            const QString elf = platform::ExecutableSibling(Place().IniFile, QStringLiteral(".elf"));
            if (!ElfUploadStarted && QFile::exists(elf)) {
                ElfUploadStarted = true;
                Uploader->UploadFile(io->TerminalNumber(), -1, elf, 0);
            }
            lblHeaderMessage->clear();
            lblSystemHeader->clear();
            StartupTrace::Mark(QStringLiteral("terminal-logged-in"));
        } else {
            LoginFailureText = text;
            lblHeaderMessage->setText(text);
            lblSystemHeader->setText(text + u'\'');
        }
        break;
    case EventCodes::Registration:
        if (success)
            ShowInfo(text, true, false);
        else if (CurrentScreen == msRegisterLogin || CurrentScreen == msRegisterPhone)
            ShowInfoReturn(text, CurrentScreen, true);
        break;
    case EventCodes::UserInfo:
        lblSystemHeader->clear();
        PostAutoLogin();
        break;
    case EventCodes::ServerMessage:
        ShowInfo(text, true, false);
        break;
    case EventCodes::Hello:
        if (success) {
            if (!FolderSync) {
                FolderSync = std::make_unique<TFolderSync>(io->ResourceURL(), 300);
                if (io->FromCache())
                    FolderSync->Start();
            }
        } else if (io->UpdateVerdict() == 2) {
            HandOverToUpdater();
        }
        break;
    case EventCodes::UserLogin:
        if (success) {
            ShowScreen(msOffice);
            WebTicks = 0;
        } else {
            ShowInfoReturn(text, msAuthorize, true);
        }
        break;
    case EventCodes::BillOrder:
        if (CurrentScreen == msBillAcceptor) {
            if (success) {
                if (DepositedAmount > 0)
                    ShowInfoReturn(FormatText(Localizer().KioskSection().AmountDeposited(), {DepositedAmount}),
                                   ReturnScreen, false);
                else
                    ShowInfoReturn(QStringLiteral("Деньги зачислены на Ваш счет"), ReturnScreen, false);
                DepositedAmount = 0;
            } else {
                ShowInfoReturn(QStringLiteral("Не удалось зачислить деньги на Ваш счет немедленно. Деньги будут "
                                              "зачислены на Ваш счет позже.\nСохраняйте чек до зачисления денег на счет."),
                               ReturnScreen, false);
            }
        }
        lblHeaderText->setText(BalanceText());
        break;
    case EventCodes::PayOrder:
        // A refusal ends the wait on the dispenser screen; without a text of
        // the server's the player still gets an answer.
        if (!success && CurrentScreen == msDispenser)
            ShowInfoReturn(text.isEmpty() ? kCannotPay.trimmed() : text, CurrentScreen, true);
        else if (!success && !text.isEmpty())
            ShowInfoReturn(text, CurrentScreen, true);
        break;
    case EventCodes::PayResult:
        if (success)
            lblHeaderText->setText(BalanceText());
        break;
    case EventCodes::Charge:
        if (office->UserAuthorized())
            lblHeaderText->setText(BalanceText());
        break;
    case EventCodes::SelfRegister:
        ShowInfoReturn(text, CurrentScreen, false);
        break;
    case EventCodes::PinPayOut:
        if (success) {
            TKioskPrinter *printer = office->Printer();
            if (printer && printer->PrinterPresent && printer->Enabled())
                ShowInfoReturn(QStringLiteral("Возьмите чек"), ReturnScreen, false);
            else
                ShowInfoReturn(QStringLiteral("На указанный вами номер выслано СМС с кодом, необходимым для "
                                              "получения денег."),
                               ReturnScreen, false);
        } else if (!text.isEmpty()) {
            ShowInfoReturn(text, ReturnScreen, false);
        }
        break;
    default:
        break;
    }
}

void TfrmMain::UploadDone(const TUploadJob &job)
{
    if (job.Kind != 0)
        return;
    if (job.Success == 1)
        QFile::remove(platform::ExecutableSibling(Place().IniFile, QStringLiteral(".elf")));
    else
        ElfUploadStarted = false;
}
