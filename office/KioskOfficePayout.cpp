// Money out: the check and start of a cash payout, the server's permission
// and confirmation, the dispenser's results, the PIN payout, and the replay
// of everything the server has not settled. A payout in progress is tracked
// apart from the link: the dispenser's result alone ends a payout that has
// called the dispenser.
#include "KioskOffice.h"

#include "DataBaseMan.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "ServerCfg.h"
#include "ServerPackets.h"

#include "DayCountTime.h"
#include "SaveFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <limits>

namespace {
constexpr qint32 UnitsMax = 0xFFFF;

QString ReasonText(int reason)
{
    switch (reason) {
    case 0: return QStringLiteral("Выплата возможна");
    case 1: return QStringLiteral("В устройстве выдачи купюр нет средств");
    case 2: return QStringLiteral("В устройстве выдачи купюр недостаточно средств");
    case 3: return QStringLiteral("Нарушена нормальная работа устройства выдачи купюр");
    case 4: return QStringLiteral("Устройство выдачи купюр не готово");
    case 5: return QStringLiteral("Устройство не поддерживает требуемое количество кассет");
    case 8: return QStringLiteral("Устройство выдачи купюр заблокировано");
    case TKioskOffice::ReasonOverBalance: return QStringLiteral("Сумма выплаты превышает размер счета");
    case TKioskOffice::ReasonNoPlayer: return QStringLiteral("Нет авторизованных пользователей");
    case TKioskOffice::ReasonOverLimit: return QStringLiteral("Вы превысили лимит выдачи средств, попробуйте позже");
    case TKioskOffice::ReasonPayoutRunning: return QStringLiteral("Выплата уже производится");
    default: return QStringLiteral("Неизвестный код причины");
    }
}
} // namespace

void TKioskOffice::PayOutReasonText(int reason, QString &text)
{
    text = ReasonText(reason);
}

bool TKioskOffice::CanPayOut(qint32 &amount, int &reason)
{
    Post(QStringLiteral("Запрос на возможность выплаты %1 рублей").arg(amount / 100));
    int units = amount / 100;
    bool possible = false;
    if (!m_userAuthorized) {
        reason = ReasonNoPlayer;
    } else if (amount > m_balance) {
        reason = ReasonOverBalance;
    } else if (m_status == ksWaitDispense || m_status == ksDispensing || PayoutRunning()) {
        reason = ReasonPayoutRunning;
    } else if (!m_dispenser) {
        reason = cdNotReady;
    } else {
        reason = m_dispenser->CanDispense(units);
        possible = reason == cdPossible;
    }
    if (possible) {
        const TKioskIniOptions &ini = m_options->IniOptions;
        const QDateTime since = QDateTime::currentDateTime().addSecs(-qint64(ini.PayLimitInterval) * 3600);
        const qint64 paid = m_dataBase->PaidSumSince(m_userId, since) / 100;
        const qint64 rest = qint64(ini.PayLimit) - paid;
        if (rest < std::numeric_limits<qint32>::min() || rest > std::numeric_limits<qint32>::max())
            throw ERangeError(QStringLiteral("Payout limit rest %1 out of range").arg(rest));
        if (rest < m_dispenser->GetMinNominal() || rest <= 0) {
            reason = ReasonOverLimit;
            possible = false;
        } else {
            units = int(qMin<qint64>(units, rest));
            reason = 0;
        }
    }
    if (possible)
        amount = units * 100;
    Post(ReasonText(reason));
    return possible;
}

void TKioskOffice::StartPayOut(qint32 amount)
{
    // An order below 0 is refused by the order table after the status has
    // gone to waiting, and nothing would ever bring it back.
    if (!m_dispenser || m_status != ksIdle || !m_userAuthorized || PayoutRunning() || amount < 0)
        return;
    SetStatus(ksWaitDispense);
    m_currentPayOrder = m_dataBase->CreatePayOrder(m_userId, amount);
    m_payoutPhase = TPayoutPhase::WaitPermission;
    m_allowedSumm = 0;
    SendPayOrder(m_currentPayOrder);
}

void TKioskOffice::SendPayOrder(const TLocalPayOrder &order)
{
    TPayResult result;
    result.GlobalOrderID = order.GlobalOrderID;
    result.UserID = order.UserID;
    result.ID = order.ID;
    switch (order.State) {
    case posOpen: {
        Post(QStringLiteral("Отправляем ордер #%1").arg(order.ID));
        TPayOrderRequest request;
        request.ID = order.ID;
        request.UserID = order.UserID;
        request.QuerySumm = order.QuerySumm;
        m_ioManager->SendPayOrder(request);
        return;
    }
    case posAllowed:
        Post(QStringLiteral("Отправляем уведомление об оплате ордера #%1").arg(order.ID));
        break;
    case posPaid:
        Post(QStringLiteral("Отправляем уведомление об оплате ордера #%1").arg(order.ID));
        result.PayedSumm = order.PayedSumm;
        break;
    case posFailed:
        Post(QStringLiteral("Отправляем уведомление об ошибке при выплате ордера #%1").arg(order.ID));
        result.ErrorCode = order.Reserved1;
        // What a partial payout really paid goes with its error.
        result.PayedSumm = order.PayedSumm;
        break;
    default:
        return;
    }
    m_ioManager->SendPayResult(result);
}

void TKioskOffice::PayOrderReply(const QString &text, QString &passedOn)
{
    const auto reply = ServerPackets::ParsePayOrderReply(ServerPackets::RawBytes(text));
    if (!reply) {
        Post(QStringLiteral("Неверный ответ сервера на ордер-выплату (%1 байт)").arg(text.size()));
        return;
    }
    passedOn = reply->Text;
    const bool running = m_payoutPhase == TPayoutPhase::WaitPermission && reply->ID == m_currentPayOrder.ID;
    if (!reply->Allowed) {
        Post(QStringLiteral("Отклоняем ордер #%1 (%2)").arg(reply->ID).arg(reply->Text));
        if (running) {
            EndPayout();
            SetStatus(ksIdle);
        }
        // A refusal never undoes an order that has gone further.
        if (m_dataBase->GetPayOrder(reply->ID).State == posOpen)
            m_dataBase->DeclinePayOrder(reply->ID);
        return;
    }
    Post(QStringLiteral("Разрешаем выплату ордера #%1").arg(reply->ID));
    const TLocalPayOrder own = m_dataBase->GetPayOrder(reply->ID);
    if (own.State != posOpen) {
        Post(QStringLiteral("Ордер #%1 уже обработан (состояние %2)").arg(reply->ID).arg(own.State));
        return;
    }
    m_dataBase->AllowPayOrder(reply->ID, reply->GlobalOrderID);
    if (running && m_status == ksWaitDispense && m_dispenser) {
        // Never more than the player asked for, whatever the answer says.
        m_allowedSumm = qMin(reply->AllowedSumm, m_currentPayOrder.QuerySumm);
        try {
            Post(QStringLiteral("Оплачиваем ордер #%1 %2 монет").arg(reply->ID).arg(m_allowedSumm / 100));
            m_currentPayOrder = m_dataBase->GetPayOrder(m_currentPayOrder.ID);
            const qint32 units = m_allowedSumm / 100;
            if (units > UnitsMax)
                throw ERangeError(QStringLiteral("Payout of %1 units out of range").arg(units));
            DispenseNotes(int(units));
        } catch (const std::exception &e) {
            LogException(e);
            if (m_payoutPhase == TPayoutPhase::WaitPermission || m_status == ksDispensing)
                FailRunningPayout(-1, false);
        }
        return;
    }
    // A permission for an order that is not the one waiting: closed on its own
    // order as paid 0 and reported, the running payout left alone.
    QString status;
    StatusName(status);
    if (running) {
        EndPayout();
        SetStatus(ksIdle);
    }
    Post(QStringLiteral("Ордер #%1 подвис, но должен быть отклонен при следующей авторизации(status = %2)")
             .arg(reply->ID)
             .arg(status));
    m_dataBase->MarkPayOrderPaid(reply->ID, 0);
    try {
        SendPayOrder(m_dataBase->GetPayOrder(reply->ID));
    } catch (const std::exception &e) {
        LogException(e);
    }
}

void TKioskOffice::DispenseNotes(int units)
{
    if (!m_dispenser)
        return;
    Post(QStringLiteral("Отправляем диспенсеру команду на выплату %1 рублей").arg(units));
    SetStatus(ksDispensing);
    m_payoutPhase = TPayoutPhase::Dispensing;
    for (quint8 i = 0; i < m_dispensedBefore.size(); ++i) {
        const TCassetteStat *c = i < m_dispenser->GetCassetteCount() ? m_dispenser->GetCassette(i) : nullptr;
        m_dispensedBefore[i] = c ? c->Dispensed : 0;
    }
    WriteDispenseJournal(m_currentPayOrder.ID, units);
    const int result = m_dispenser->Dispense(units);
    if (result >= 0 && result != units && m_payoutPhase == TPayoutPhase::Dispensing)
        WriteDispenseJournal(m_currentPayOrder.ID, result);
    if (result < 0 && m_payoutPhase == TPayoutPhase::Dispensing) {
        // Refused at once: no result will come from the device.
        Post(QStringLiteral("Диспенсер отказал в выплате: %1").arg(result));
        FailRunningPayout(result, false);
    }
}

void TKioskOffice::DispenserProgress(qint32 sent)
{
    // A dispenser that queues its payout answers Dispense before the device
    // is told anything; the journal follows what it has really told it.
    if (m_payoutPhase == TPayoutPhase::Dispensing && m_currentPayOrder.ID > 0 && sent >= 0 && sent <= UnitsMax)
        WriteDispenseJournal(m_currentPayOrder.ID, int(sent));
}

qint32 TKioskOffice::DispensedSinceStart()
{
    if (!m_dispenser)
        return 0;
    qint64 sum = 0;
    for (quint8 i = 0; i < m_dispensedBefore.size() && i < m_dispenser->GetCassetteCount(); ++i)
        if (const TCassetteStat *c = m_dispenser->GetCassette(i))
            sum += qint64(quint16(c->Dispensed - m_dispensedBefore[i])) * c->Nominal;
    return qint32(qMin<qint64>(sum * 100, m_allowedSumm));
}

void TKioskOffice::DispenserDispensed(TCustomDispenser *, qint32 units)
{
    if (m_payoutPhase != TPayoutPhase::Dispensing) {
        Post(QStringLiteral("Выдача %1 монет вне выплаты").arg(units));
        return;
    }
    Post(QStringLiteral("Отмечаем оплату ордера #%1 %2 монет").arg(m_currentPayOrder.ID).arg(units));
    m_currentPayOrder.PayedSumm = units * 100;
    m_dataBase->MarkPayOrderPaid(m_currentPayOrder.ID, units * 100);
    EndPayout();
    SetStatus(ksIdle);
    try {
        m_currentPayOrder = m_dataBase->GetPayOrder(m_currentPayOrder.ID);
        SendPayOrder(m_currentPayOrder);
    } catch (const std::exception &) {
        // The replay sends it after the next login.
    }
    const qint32 requested = m_allowedSumm;
    const qint32 paid = m_currentPayOrder.PayedSumm;
    const qint32 id = m_currentPayOrder.ID;
    m_currentPayOrder.ID = -1;
    try {
        if (OnPayOrder)
            OnPayOrder(m_dataBase->GetPayOrder(id));
    } catch (const std::exception &e) {
        LogException(e);
    }
    if (OnPayOutDone)
        OnPayOutDone(requested, paid);
}

void TKioskOffice::DispenserError(TCustomDispenser *sender, quint8 command, quint8 code)
{
    Post(FormatText(QStringLiteral("Dispenser error: %s on command %d"),
                    {sender ? sender->ErrorText(code) : QString::number(code), int(command)}));
    if (m_payoutPhase != TPayoutPhase::Dispensing || m_currentPayOrder.ID <= 0)
        return;
    FailRunningPayout(code, true);
}

void TKioskOffice::FailRunningPayout(qint32 code, bool blockDispenser)
{
    const qint32 id = m_currentPayOrder.ID;
    const qint32 paid = m_payoutPhase == TPayoutPhase::Dispensing ? DispensedSinceStart() : 0;
    EndPayout();
    SetStatus(ksIdle);
    const TLocalPayOrder stored = m_dataBase->GetPayOrder(id);
    // Notes that left before the fault are paid: the order keeps them with its error.
    if (paid > 0 && stored.State == posAllowed)
        m_dataBase->MarkPayOrderPaid(id, paid);
    if (stored.State <= posPaid)
        m_dataBase->FailPayOrder(id, code);
    try {
        SendPayOrder(m_dataBase->GetPayOrder(id));
    } catch (const std::exception &) {
        // The replay sends it after the next login.
    }
    m_currentPayOrder = m_dataBase->GetPayOrder(id);
    m_currentPayOrder.ID = -1;
    if (blockDispenser) {
        try {
            BlockDispenser();
        } catch (const std::exception &e) {
            LogException(e);
        }
    }
    if (OnDispenseError)
        OnDispenseError(0, (m_allowedSumm - m_currentPayOrder.PayedSumm) / 100);
}

void TKioskOffice::EndPayout()
{
    m_payoutPhase = TPayoutPhase::None;
    ClearDispenseJournal();
}

void TKioskOffice::WriteDispenseJournal(qint32 orderId, int units)
{
    if (!SaveFile(m_journalFile, QByteArray::number(orderId) + ' ' + QByteArray::number(units)))
        Post(QStringLiteral("Не удалось записать журнал выплаты ордера #%1").arg(orderId));
}

void TKioskOffice::ClearDispenseJournal()
{
    if (!m_journalFile.isEmpty())
        QFile::remove(m_journalFile);
}

int TKioskOffice::JournalUnits(qint32 orderId) const
{
    QFile file(m_journalFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = file.read(64).split(' ');
    bool okId = false;
    bool okUnits = false;
    if (parts.size() != 2 || parts[0].toInt(&okId) != orderId || !okId)
        return -1;
    const int units = parts[1].toInt(&okUnits);
    return okUnits && units >= 0 && units <= UnitsMax ? units : -1;
}

void TKioskOffice::BlockDispenser()
{
    if (!m_dispenser)
        return;
    if (m_dispenser->GetBlocked()) {
        Post(QStringLiteral("Попытка блокировки уже заблокированного диспенсера"));
    } else if (m_options->IniOptions.LockDispenserOnError) {
        m_dispenser->Block();
        Post(QStringLiteral("Диспенсер заблокирован"));
        SendAlert(4, QString(), 0);
    }
}

void TKioskOffice::PayResultReply(const QString &text)
{
    const auto reply = ServerPackets::ParsePayResultReply(ServerPackets::RawBytes(text));
    if (!reply) {
        Post(QStringLiteral("Неверный ответ сервера на результат выплаты (%1 байт)").arg(text.size()));
        return;
    }
    const bool confirmed = reply->Confirmed && reply->Check > 0;
    const TLocalPayOrder order = m_dataBase->GetPayOrder(reply->ID);
    if (PayoutRunning() && reply->ID == m_currentPayOrder.ID) {
        Post(QStringLiteral("Ордер #%1 еще выплачивается").arg(reply->ID));
    } else if (order.State == posPaid) {
        if (confirmed) {
            Post(QStringLiteral("Подтверждаем ордер #%1").arg(reply->ID));
            m_dataBase->ConfirmPayOrder(reply->ID);
        } else {
            Post(QStringLiteral("Отклоняем ордер #%1").arg(reply->ID));
            m_dataBase->DeclinePayOrder(reply->ID);
        }
    } else if (order.State == posOpen || order.State == posFailed) {
        // The server has taken the report of an order that paid nothing or
        // failed: it is settled and not sent again.
        Post(confirmed ? QStringLiteral("Подтверждаем ордер #%1").arg(reply->ID)
                       : QStringLiteral("Отклоняем ордер #%1").arg(reply->ID));
        m_dataBase->DeclinePayOrder(reply->ID);
    } else {
        Post(QStringLiteral("Ордер #%1 уже закрыт (состояние %2)").arg(reply->ID).arg(order.State));
    }
    if (m_userAuthorized && reply->UserId == m_userId) {
        m_balance = reply->Balance;
        if (m_autoLogout == 1 && m_balance <= 0)
            Logout();
    }
}

// ------------------------------------------------------------------ PIN payout

void TKioskOffice::CreatePinPayOutOrder(const QString &phone)
{
    if (m_status != ksIdle || !m_userAuthorized || PayoutRunning())
        return;
    // A debt (the server's balance below 0) is nothing to pay out.
    if (m_balance <= 0)
        return;
    SetStatus(ksWaitPinPayoOut);
    Post(QStringLiteral("формируем ордер-выдача чека, сумма: %1").arg(m_balance / 100));
    const TLocalPinPayOutOrder order = m_dataBase->CreatePinPayOutOrder(m_userId, m_balance, phone);
    if (m_ioManager->Connected())
        SendPinPayOutOrder(order);
}

void TKioskOffice::SendPinPayOutOrder(const TLocalPinPayOutOrder &order)
{
    Post(QStringLiteral("Отправляем ордер #%1").arg(order.ID));
    TPinPayOutOrder request;
    request.ID = order.ID;
    request.UserID = order.UserID;
    request.Phone = order.Phone;
    request.SMSCenterPhone = m_options->IniOptions.SMSCenterPhone;
    m_ioManager->SendPinPayOutOrder(request);
}

void TKioskOffice::PinPayOutReply(const QString &text)
{
    try {
        const auto reply = ServerPackets::ParsePinPayOutReply(ServerPackets::RawBytes(text));
        if (!reply) {
            Post(QStringLiteral("Неверный ответ сервера на ордер-выдачу чека (%1 байт)").arg(text.size()));
        } else if (!reply->Success) {
            // Only a reply that says so is a confirmation; the order stays open for the replay.
            Post(QStringLiteral("Сервер не подтвердил ордер #%1").arg(reply->ID));
        } else {
            Post(QStringLiteral("Подтверждаем ордер #%1").arg(reply->ID));
            m_dataBase->ConfirmPinPayOutOrder(reply->ID, reply->GlobalOrderID, reply->Pin, reply->QuerySumm);
            if (OnPinPayOutOrder)
                OnPinPayOutOrder(m_dataBase->GetPinPayOutOrder(reply->ID));
            if (m_userAuthorized && reply->UserId == m_userId)
                m_balance = 0;
        }
    } catch (const std::exception &e) {
        LogException(e);
    }
    if (m_status == ksWaitPinPayoOut)
        SetStatus(ksIdle);
}

// ------------------------------------------------------------------ replay

int TKioskOffice::ResendPayoutsAndCollections()
{
    int handled = 0;
    // A request that was waiting for its permission when the link went has
    // lost its answer with the link: reported as paid 0 below like any other.
    // The link was lost when the status left ksWaitDispense.
    if (m_payoutPhase == TPayoutPhase::WaitPermission && m_status != ksWaitDispense) {
        EndPayout();
        m_currentPayOrder.ID = -1;
    }
    const bool waiting = m_payoutPhase == TPayoutPhase::WaitPermission;
    const bool dispensing = m_payoutPhase == TPayoutPhase::Dispensing;
    TLocalPayOrder order;
    for (bool found = m_dataBase->FirstPayOrder(posOpen, order); found; found = m_dataBase->NextPayOrder(order)) {
        if (waiting && order.ID == m_currentPayOrder.ID)
            continue;
        Post(QStringLiteral("Найден открытый pay-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.QuerySumm));
        TPayResult result;
        result.GlobalOrderID = order.GlobalOrderID;
        result.UserID = order.UserID;
        result.ID = order.ID;
        m_ioManager->SendPayResult(result);
        ++handled;
    }
    QList<qint32> unpaid;
    for (bool found = m_dataBase->FirstPayOrder(posAllowed, order); found; found = m_dataBase->NextPayOrder(order))
        if (!(dispensing && order.ID == m_currentPayOrder.ID))
            unpaid << order.ID;
    for (const qint32 id : unpaid) {
        order = m_dataBase->GetPayOrder(id);
        Post(QStringLiteral("Найден разрешенный pay-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.QuerySumm));
        const int called = dispensing ? -1 : JournalUnits(id);
        if (called >= 0) {
            // The program stopped after the dispenser took the command and
            // before its result: the device pays what it was told to.
            Post(QStringLiteral("Ордер #%1: диспенсер получил команду на выплату %2 рублей до перезапуска, "
                                "выплата считается выполненной")
                     .arg(id)
                     .arg(called));
            m_dataBase->MarkPayOrderPaid(id, called * 100);
            ClearDispenseJournal();
        } else {
            m_dataBase->FailPayOrder(id, PayOrderUnpaidAtLogin);
        }
        ++handled;
    }
    for (bool found = m_dataBase->FirstPayOrder(posPaid, order); found; found = m_dataBase->NextPayOrder(order)) {
        Post(QStringLiteral("Найден оплаченный pay-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.QuerySumm));
        SendPayOrder(order);
        ++handled;
    }
    for (bool found = m_dataBase->FirstPayOrder(posFailed, order); found; found = m_dataBase->NextPayOrder(order)) {
        Post(QStringLiteral("Найден pay-ордер с ошибкой: UserID %1, Summ %2, ErrorCode %3")
                 .arg(order.UserID)
                 .arg(order.QuerySumm)
                 .arg(order.Reserved1));
        SendPayOrder(order);
        ++handled;
    }
    TLocalPinPayOutOrder pin;
    for (bool found = m_dataBase->FirstPinPayOutOrder(ppsOpen, pin); found; found = m_dataBase->NextPinPayOutOrder(pin)) {
        Post(QStringLiteral("Найден pinpayout-ордер: UserID %1, Summ %2").arg(pin.UserID).arg(pin.QuerySumm));
        SendPinPayOutOrder(pin);
        ++handled;
    }
    TIncassationReport report;
    for (bool found = m_dataBase->FirstUnreportedIncassation(report); found;
         found = m_dataBase->NextUnreportedIncassation(report)) {
        Post(QStringLiteral("Найден отчет об инакассации: ID %1, Date %2")
                 .arg(report.id)
                 .arg(QLocale::c().toString(FromDayCount(report.Time), QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        m_ioManager->SendIncassation(QByteArray(reinterpret_cast<const char *>(&report), sizeof report));
        ++handled;
    }
    return handled;
}
