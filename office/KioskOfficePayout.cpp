// Money out: the check and start of a cash payout, the server's permission
// and confirmation, the dispenser's progress and results, the PIN payout, the
// uncertain payouts an operator settles, and the replay of everything the
// server has not settled. A payout in progress is tracked apart from the
// link: the dispenser's result alone ends a payout that has called the
// dispenser, and its journal (PayoutJournal.h) books it when that result
// could not be stored.
#include "KioskOffice.h"

#include "BillNoteStore.h"
#include "PayoutJournal.h"
#include "DataBaseMan.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "ServerCfg.h"
#include "ServerPackets.h"

#include "DayCountTime.h"
#include "SaveFile.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {
// The largest payout in whole units that is sent to the dispenser or accepted back from the
// journal. A unit is 100 of the amounts kept in orders and balances.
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
    case TKioskOffice::ReasonBelowSmallestNote: return QStringLiteral("Сумма выплаты меньше наименьшей купюры");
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
    } else if (DispenserHeld()) {
        // Until an operator has counted what an uncertain payout left in the cassettes.
        reason = cdBlocked;
    } else if (units <= 0) {
        reason = ReasonBelowSmallestNote;
    } else {
        reason = m_dispenser->CanDispense(units);
        possible = reason == cdPossible;
        if (possible && units <= 0) {
            reason = ReasonBelowSmallestNote;
            possible = false;
        }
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
    if (!m_dispenser || m_status != ksIdle || !m_userAuthorized || PayoutRunning() || amount < 0 || DispenserHeld())
        return;
    SetStatus(ksWaitDispense);
    try {
        m_currentPayOrder = m_dataBase->CreatePayOrder(m_userId, amount);
    } catch (...) {
        // No order, no payout: the screens must not see one waiting.
        SetStatus(ksIdle);
        throw;
    }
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
            // The screens show the refusal's text; without one they would wait for ever.
            if (passedOn.isEmpty())
                passedOn = QStringLiteral("Сервер отклонил выплату");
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
    m_sent = 0;
    m_confirmed = 0;
    m_driverProgress = false;
    // Before the dispenser hears of it the whole amount counts as sent: a
    // stop from here on leaves it uncertain, unless the dispenser's own
    // progress says better.
    m_journal->Progress(m_currentPayOrder.ID, qMin(units * 100, m_allowedSumm), 0);
    m_sent = qMin(units * 100, m_allowedSumm);
    const int result = m_dispenser->Dispense(units);
    if (m_payoutPhase != TPayoutPhase::Dispensing)
        return;
    if (result < 0) {
        // Refused at once: nothing went to the device, no result will come.
        Post(QStringLiteral("Диспенсер отказал в выплате: %1").arg(result));
        m_sent = m_confirmed;
        FailRunningPayout(result, false);
    } else if (result != units && !m_driverProgress) {
        m_journal->Progress(m_currentPayOrder.ID, qMin(result * 100, m_allowedSumm), 0);
        m_sent = qMin(result * 100, m_allowedSumm);
    }
}

void TKioskOffice::DispenserProgress(TCustomDispenser *, qint32 sent, qint32 confirmed)
{
    if (m_payoutPhase != TPayoutPhase::Dispensing || m_currentPayOrder.ID <= 0) {
        Post(QStringLiteral("Ход выдачи вне выплаты: отправлено %1, выдано %2").arg(sent).arg(confirmed));
        return;
    }
    // Never more than the player asked for, whatever the device says.
    const qint32 confirmedK = qint32(qBound<qint64>(0, qint64(confirmed) * 100, qint64(m_allowedSumm)));
    const qint32 sentK = qint32(qBound<qint64>(qint64(confirmedK), qint64(sent) * 100, qint64(m_allowedSumm)));
    m_journal->Progress(m_currentPayOrder.ID, sentK, confirmedK);
    m_sent = sentK;
    m_confirmed = confirmedK;
    m_driverProgress = true;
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

qint32 TKioskOffice::UncertainBeyond(qint32 paid) const
{
    // Only a dispenser that keeps the journal itself can say a command got no answer.
    return m_driverProgress && m_sent > paid ? m_sent - paid : 0;
}

void TKioskOffice::DispenserDispensed(TCustomDispenser *, qint32 units)
{
    if (m_payoutPhase != TPayoutPhase::Dispensing) {
        Post(QStringLiteral("Выдача %1 монет вне выплаты").arg(units));
        return;
    }
    Post(QStringLiteral("Отмечаем оплату ордера #%1 %2 монет").arg(m_currentPayOrder.ID).arg(units));
    const qint64 reported = qint64(units) * 100;
    if (reported > m_allowedSumm)
        Post(QStringLiteral("Диспенсер сообщил о выдаче %1 монет, запрошено %2").arg(units).arg(m_allowedSumm / 100));
    FinishPayout(qint32(qBound<qint64>(0, reported, qint64(m_allowedSumm))), false, 0, false);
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
    qint32 paid = 0;
    if (m_payoutPhase == TPayoutPhase::Dispensing)
        paid = m_driverProgress ? m_confirmed : DispensedSinceStart();
    else
        m_driverProgress = false;
    FinishPayout(paid, true, code, blockDispenser);
}

void TKioskOffice::FinishPayout(qint32 paid, bool failed, qint32 code, bool blockDispenser)
{
    const qint32 id = m_currentPayOrder.ID;
    const qint32 requested = m_allowedSumm;
    const qint32 uncertain = UncertainBeyond(paid);
    EndPayout();
    SetStatus(ksIdle);
    qint32 uncertainId = 0;
    try {
        uncertainId = m_journal->Finish(id, paid, uncertain, failed, code);
    } catch (const std::exception &e) {
        // The order stays allowed with its journal; the next replay books what is known here.
        LogException(e);
        Post(QStringLiteral("Результат выплаты ордера #%1 не сохранен; он будет проведен при следующей авторизации").arg(id));
        m_unbooked << TUnbookedPayout{id, paid, uncertain, failed, code};
    }
    if (uncertain > 0) {
        Post(QStringLiteral("Ордер #%1: неизвестно, выданы ли %2 руб. (запись #%3); выплата ждет проверки оператором")
                 .arg(id)
                 .arg(uncertain / 100)
                 .arg(uncertainId));
        HoldDispenser();
    }
    try {
        m_currentPayOrder = m_dataBase->GetPayOrder(id);
        SendPayOrder(m_currentPayOrder);
    } catch (const std::exception &) {
        // The replay sends it after the next login.
        m_currentPayOrder.PayedSumm = paid;
    }
    m_currentPayOrder.ID = -1;
    if (blockDispenser) {
        try {
            BlockDispenser();
        } catch (const std::exception &e) {
            LogException(e);
        }
    }
    if (failed) {
        if (OnDispenseError)
            OnDispenseError(0, (requested - paid) / 100);
        return;
    }
    try {
        if (OnPayOrder)
            OnPayOrder(m_dataBase->GetPayOrder(id));
    } catch (const std::exception &e) {
        LogException(e);
    }
    if (OnPayOutDone)
        OnPayOutDone(requested, paid);
}

void TKioskOffice::HoldDispenser()
{
    if (m_uncertainPayouts++ > 0)
        return;
    Post(QStringLiteral("Диспенсер заблокирован до проверки оператором"));
    try {
        SendAlert(4, QString(), 0);
    } catch (const std::exception &e) {
        LogException(e);
    }
}

void TKioskOffice::EndPayout()
{
    m_payoutPhase = TPayoutPhase::None;
}

int TKioskOffice::BookInterruptedPayouts()
{
    int handled = 0;
    // Results known in this run come before what the journal alone can tell.
    for (qsizetype i = 0; i < m_unbooked.size();) {
        const TUnbookedPayout u = m_unbooked[i];
        try {
            m_journal->Finish(u.OrderId, u.Paid, u.Uncertain, u.Failed, u.Code);
        } catch (const std::exception &e) {
            LogException(e);
            ++i;
            continue;
        }
        Post(QStringLiteral("Результат выплаты ордера #%1 сохранен: выдано %2 руб.").arg(u.OrderId).arg(u.Paid / 100));
        m_unbooked.removeAt(i);
        ++handled;
    }
    for (const TPayoutProgress &p : m_journal->Allowed()) {
        if (PayoutRunning() && p.OrderId == m_currentPayOrder.ID)
            continue;
        if (std::any_of(m_unbooked.begin(), m_unbooked.end(), [&](const TUnbookedPayout &u) { return u.OrderId == p.OrderId; }))
            continue;
        const TLocalPayOrder order = m_dataBase->GetPayOrder(p.OrderId);
        Post(QStringLiteral("Найден разрешенный pay-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.QuerySumm));
        ++handled;
        if (p.Sent <= 0 && p.Confirmed <= 0) {
            m_journal->Finish(p.OrderId, 0, 0, true, PayOrderUnpaidAtLogin);
            continue;
        }
        // The dispenser was told to pay: what it confirmed is paid, the rest
        // of the command in flight nobody can tell.
        const qint32 uncertain = qMax(0, p.Sent - p.Confirmed);
        Post(QStringLiteral("Ордер #%1: выплата прервана; подтверждено диспенсером %2 руб., неизвестно %3 руб.")
                 .arg(p.OrderId)
                 .arg(p.Confirmed / 100)
                 .arg(uncertain / 100));
        const bool failed = p.Confirmed <= 0;
        const qint32 uncertainId =
            m_journal->Finish(p.OrderId, p.Confirmed, uncertain, failed, failed ? PayOrderUnpaidAtLogin : 0);
        if (uncertain > 0) {
            Post(QStringLiteral("Неопределенная выплата #%1 ждет проверки оператором").arg(uncertainId));
            HoldDispenser();
        }
    }
    return handled;
}

QList<TUncertainOutcome> TKioskOffice::UncertainOutcomes()
{
    QList<TUncertainOutcome> out;
    QList<TLocalBillOrder> notes = m_notes->Uncertain();
    for (const qint32 id : m_leftoverEscrows)
        notes << m_notes->Get(id);
    for (const TLocalBillOrder &n : notes) {
        TUncertainOutcome u;
        u.Kind = TUncertainOutcome::Note;
        u.ID = n.ID;
        u.UserID = n.UserID;
        u.Amount = n.Summ;
        u.Created = n.Created;
        out << u;
    }
    out << m_journal->Uncertain();
    return out;
}

bool TKioskOffice::SettleUncertainNote(qint32 id, bool inCashbox)
{
    TLocalBillOrder order;
    if (!m_notes->Settle(id, inCashbox, order))
        return false;
    m_leftoverEscrows.removeAll(id);
    Post(QStringLiteral("Оператор: купюра #%1 (%2 руб., UserID %3) %4")
             .arg(id)
             .arg(order.Summ / 100)
             .arg(order.UserID)
             .arg(inCashbox ? QStringLiteral("найдена в кассете") : QStringLiteral("в кассете не найдена")));
    if (!inCashbox)
        return true;
    // The cashbox counter never saw it.
    if (m_billAcceptor && m_billAcceptor->Stat)
        m_billAcceptor->Stat->AddBill(quint16(order.Summ / 100));
    if (order.State == bosOpen) {
        if (m_ioManager->Connected())
            SendBillOrder(m_dataBase->GetBillOrder(id));
        if (OnBillOrder)
            OnBillOrder(m_dataBase->GetBillOrder(id));
    }
    return true;
}

bool TKioskOffice::SettleUncertainPayout(qint32 id, qint32 paid)
{
    if (!m_journal->Settle(id, paid))
        return false;
    Post(QStringLiteral("Оператор: неопределенная выплата #%1: выдано %2 руб.").arg(id).arg(paid / 100));
    if (paid > 0 && m_ioManager->Connected())
        SendPayOrder(m_dataBase->GetPayOrder(id));
    m_uncertainPayouts = int(m_journal->Uncertain().size());
    if (m_uncertainPayouts == 0)
        Post(QStringLiteral("Диспенсер проверен оператором, выплаты разрешены"));
    return true;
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
    TLocalPinPayOutOrder order;
    try {
        order = m_dataBase->CreatePinPayOutOrder(m_userId, m_balance, phone);
    } catch (...) {
        // No order: nothing is waiting for the server's answer.
        SetStatus(ksIdle);
        throw;
    }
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
    handled += BookInterruptedPayouts();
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
