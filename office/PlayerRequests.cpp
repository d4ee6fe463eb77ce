// The player and money requests of the server link, and the handling of
// every reply and push that the event table knows.
#include "IOManage.h"
#include "ServerEvents.h"
#include "ServerPackets.h"

// The size is checked first, so a record of the wrong length throws before any listener is told to
// wait for a reply.
void TIOManager::RequestTerminalRecord(const QByteArray &record)
{
    if (record.size() != PacketSizes::TerminalRecord)
        throw EIOManager(QStringLiteral("terminal record of %1 bytes").arg(record.size()));
    if (OnAwaitEvent)
        OnAwaitEvent(EventCodes::UserInfo);
    SendPacket(PacketTypes::TerminalRecord, record, 0, 0);
}

void TIOManager::RequestPinCode(qint32 value)
{
    // The awaited event is announced before the packet goes out, so the listener is prepared by
    // the time a reply can arrive. The other requests that announce an event keep the same order.
    if (OnAwaitEvent)
        OnAwaitEvent(EventCodes::PinCode);
    SendPacket(PacketTypes::PinCode, ServerPackets::PinCodeRequest(value), 0, 0);
}

void TIOManager::Register(const QString &text1, const QString &text2, const QString &text3, quint8 kind,
                          qint32 value)
{
    if (OnAwaitEvent)
        OnAwaitEvent(EventCodes::Registration);
    SendPacket(PacketTypes::Register, ServerPackets::Registration(text1, text2, text3, kind, value), 0, 0);
}

// Kind 0 marks the mail form in the shared registration packet: login and mail fill the first two
// texts, and the value is fixed at -1.
void TIOManager::RegisterByMail(const QString &login, const QString &mail, const QString &text3)
{
    Register(login, mail, text3, 0, -1);
}

// Kind 3 is the phone form: the phone takes the first text and the second stays empty.
void TIOManager::RegisterByPhone(const QString &phone, const QString &text3) { Register(phone, {}, text3, 3, -1); }

void TIOManager::UserLogin(const QString &login, const QString &password)
{
    if (OnAwaitEvent)
        OnAwaitEvent(EventCodes::UserLogin);
    SendPacket(PacketTypes::UserLogin, ServerPackets::LoginBlock(login, password), 0, 0);
}

void TIOManager::UserLogout() { SendPacket(PacketTypes::UserLogout, {}, 0, 0); }

void TIOManager::SendBillOrder(const TBillOrderRequest &order)
{
    SendPacket(PacketTypes::BillOrder, ServerPackets::BillOrder(order), 0, 0);
}

// No awaited event is announced here; the reply still comes back as an event through ServerReply.
void TIOManager::SendPayOrder(const TPayOrderRequest &order)
{
    SendPacket(PacketTypes::PayOrder, ServerPackets::PayOrder(order), 0, 0);
}

void TIOManager::SendPayResult(const TPayResult &result)
{
    SendPacket(PacketTypes::PayResult, ServerPackets::PayResult(result), 0, 0);
}

void TIOManager::ChargeUser(qint32 userId, qint32 amount)
{
    SendPacket(PacketTypes::Charge, ServerPackets::Charge(userId, amount), 0, 0);
}

void TIOManager::SelfRegister(const QByteArray &loginBlock, const QByteArray &userRecord)
{
    SendPacket(PacketTypes::SelfRegister, ServerPackets::SelfRegistration(loginBlock, userRecord), 0, 0);
}

void TIOManager::SendPinPayOutOrder(const TPinPayOutOrder &order)
{
    SendPacket(PacketTypes::PinPayOut, ServerPackets::PinPayOutOrder(order), 0, 0);
}

void TIOManager::RequestBalance(qint32 userId)
{
    if (OnAwaitEvent)
        OnAwaitEvent(EventCodes::Balance);
    SendPacket(PacketTypes::Balance, ServerPackets::BalanceRequest(userId), 0, 0);
}

// ---- replies and pushes -----------------------------------------------------

void TIOManager::RegisterPlayerReplies()
{
    // Every shape of the table gets the same handler, which tells the types apart itself. The
    // lambda holds this, so the manager must outlive the registrations.
    for (const TReplyShape &shape : ServerEvents::ReplyShapes())
        RegisterReply(shape.Type, shape.Length, shape.AtLeast, [this](const TLinkPacket &p) { ServerReply(p); });
}

// Works in a fixed order: decode and check the body, run the callback or buffering of the type,
// store kept bytes, raise the event, then hand over the record. A body that does not decode is
// logged and changes nothing.
void TIOManager::ServerReply(const TLinkPacket &p)
{
    std::optional<TReplyOutcome> outcome = ServerEvents::DecodeReply(p.Type, p.Body);
    if (!outcome) {
        Log(QStringLiteral("reply %1 of type %2 (%3 bytes) does not fit its layout; ignored")
                .arg(p.PacketNumber)
                .arg(p.Type)
                .arg(p.Body.size()));
        return;
    }
    const TPacketReader r(p.Body);
    switch (p.Type) {
    case PacketTypes::TerminalRecord:
        // The result can be dereferenced unchecked because DecodeReply has already run the same
        // parse on this body and gives no outcome when it fails.
        if (OnUserInfo)
            OnUserInfo(*ServerPackets::ParseUserInfoReply(p.Body));
        break;
    case PacketTypes::PinCode:
        if (OnPinCodeReply)
            OnPinCodeReply(p.Body);
        break;
    case PacketTypes::IncassationAck:
        if (OnIncassationAck)
            OnIncassationAck(*ServerPackets::ParseIncassationAck(p.Body));
        break;
    case PacketTypes::BankBalance:
        if (OnBankBalance)
            OnBankBalance(*ServerPackets::ParseBankBalance(p.Body));
        break;
    case PacketTypes::CollectExtraInfo:
        CollectExtraInfo();
        break;
    case PacketTypes::WindowsLock:
        if (OnWindowsLockRequired)
            OnWindowsLockRequired(r.U8(0));
        break;
    // The raw reply is buffered for a later reply 114. Both types also go on to raise their own
    // events, 53 and 57.
    case 102:
    case 113:
        m_operatorRecord = p.Body;
        break;
    case 114:
        // Reply 114 takes its success and text from the last buffered 102 or 113. With nothing
        // buffered, the decoder's success 0 and empty text stand. The buffer is not emptied here,
        // so a second 114 reports the same result.
        if (!m_operatorRecord.isEmpty()) {
            const TPacketReader last(m_operatorRecord);
            outcome->Success = last.U8(0);
            outcome->Text = last.ShortString(1, 200);
        }
        break;
    default:
        break;
    }
    // Kept bytes are stored per reply type, and a newer reply of that type replaces the older
    // ones.
    if (outcome->Kept)
        m_keptOperator.insert(p.Type, *outcome->Kept);
    if (outcome->Code) {
        QString text = outcome->Text;
        // The decoded text goes in as the fallback for codes the table lacks. The outcome's own
        // kind takes precedence over the client kind; reply 134 uses this to force kind 5.
        if (outcome->ResultCode && m_services.ResultText)
            text = m_services.ResultText(*outcome->ResultCode, outcome->ResultKind.value_or(m_clientKind), text);
        Event(*outcome->Code, outcome->Success, text);
    }
    // The record follows the event, so event listeners have already seen the success and text when
    // it arrives.
    if (outcome->Record && OnOperatorReply)
        OnOperatorReply(p.Type, *outcome->Record);
}
