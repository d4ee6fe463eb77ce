#include "KioskOffice.h"

#include "BillDBStat.h"
#include "BillNoteStore.h"
#include "DataBaseMan.h"
#include "DataUploader.h"
#include "DeferredCommands.h"
#include "DeviceFactory.h"
#include "DispStatStorageDB.h"
#include "DispenserUnit.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "KioskPrinter.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "SecretsFile.h"
#include "SerialPorts.h"
#include "ServerCfg.h"
#include "ServerEvents.h"
#include "ServerPackets.h"
#include "ServicePassword.h"
#include "WindowsLockdown.h"
#include "macunit.h"

#include <QFileInfo>
#include <QTimer>

namespace {

const QString TextNoLink = QStringLiteral("нет связи с сервером");
const QString TextNotRegistered = QStringLiteral("не зарегистрирован");
constexpr int PortLimit = 255;
/// The player login line of the log is cut to this many characters.
constexpr int LoginLineLength = 114;

QString ClassNameOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->ClassName();
    return QStringLiteral("Exception");
}

QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

void CheckPort(int port, const QString &key)
{
    if (port < 0 || port > PortLimit)
        throw ERangeError(QStringLiteral("Options/%1: port %2 out of range").arg(key).arg(port));
}

} // namespace

QString KioskStatusName(TKioskStatus status)
{
    switch (status) {
    case ksOffline: return QStringLiteral("ksOffline");
    case ksIdle: return QStringLiteral("ksIdle");
    case ksBilling: return QStringLiteral("ksBilling");
    case ksWaitDispense: return QStringLiteral("ksWaitDispense");
    case ksDispensing: return QStringLiteral("ksDispensing");
    case ksWaitPinPayoOut: return QStringLiteral("ksWaitPinPayoOut");
    }
    return QString::number(int(status));
}

// ============================================================ creation

TKioskOffice::TKioskOffice(bool autoReconnect, bool useLog, const TKioskOfficePlace &place)
{
    Options = place.IniFile.isEmpty() ? std::make_unique<TKioskOptions>()
                                      : std::make_unique<TKioskOptions>(place.IniFile);
    const TKioskIniOptions &ini = Options->IniOptions;

    if (useLog) {
        if (FileLog) {
            Log = FileLog;
        } else {
            m_ownLog = std::make_unique<TLog>();
            Log = m_ownLog.get();
        }
    }

    TerminalId = !ini.ForceMac.isEmpty() ? ini.ForceMac : GetMACAddress(0);
    StateText = TextNoLink;

    const QString secretsFile = place.SecretsFile.isEmpty() ? TLinkSecrets::DefaultPath() : place.SecretsFile;
    // The devices keep their own entries in the same file.
    SecretsFile::SetPath(secretsFile);
    const TLinkSecrets secrets = TLinkSecrets::Load(secretsFile, [this](const QString &line) { Post(line); });
    IOManager = std::make_unique<TIOManager>(secrets, TLinkServices::Defaults());
    IOManager->OnServerEvent = [this](quint8 code, quint8 success, const QString &text) {
        DoServerEvent(code, success, text);
    };
    IOManager->OnDisconnect = [this](TIOManager *) { LinkDisconnected(); };
    IOManager->OnTerminateRequest = [this](TIOManager *) { KillOtherInstances(); };
    IOManager->OnUserInfo = [this](const TUserInfoReply &reply) { UserInfo(reply); };
    IOManager->OnBankBalance = [this](qint64 balance) { BankBalance(balance); };
    IOManager->OnPinCodeReply = [this](const QByteArray &reply) {
        if (OnPinCodeReply)
            OnPinCodeReply(reply);
    };
    IOManager->OnWindowsLockRequired = [this](quint8 required) {
        if (OnWindowsLockRequired)
            OnWindowsLockRequired(required);
    };

    ReconnectTimer = new QTimer(this);
    ReconnectTimer->setInterval(1000);
    connect(ReconnectTimer, &QTimer::timeout, this, [this] {
        try {
            ReconnectTimerTick();
        } catch (const std::exception &e) {
            LogException(e);
        }
    });

    ServerAddress = ini.ServerIP;
    ServerPort = ini.Port;
    IOManager->RelayEnabled = ini.RelayEnabled;
    IOManager->RelayHost = ini.RelayHost;
    IOManager->RelayClient = ini.RelayClient;

    DataBase = std::make_unique<TDataBaseMan>(place.DataBaseDir.isEmpty() ? GetAppDir() : place.DataBaseDir);
    m_notes = std::make_unique<TBillNoteStore>();
    ReleaseHeldNotes();
    ReloadOptions();
    Options->ServerOptions.BankLimit = 0;
    Options->ServerOptions.WebTariff = 0;

    SetSerialPortMap(ini.Ports);
    CheckPort(ini.BillCom, QStringLiteral("BillCom"));
    CreateBillAcceptor(ini.BillValidator, ini.BillCom);
    AutoReconnect = autoReconnect;
    ReconnectTimer->stop();
    CheckPort(ini.DispCom, QStringLiteral("DispCom"));
    CreateDispenser(ini.DispenserName, ini.DispCom);

    Printer = std::make_unique<TKioskPrinter>(&Options->IniOptions.PrinterOptions);
    Uploader = std::make_unique<TDataUploader>();
    Uploader->OnLog = [this](const QString &line) { Post(line); };
    WireMoneyOutAndReports(place.DataBaseDir.isEmpty() ? GetAppDir() : place.DataBaseDir);
}

TKioskOffice::~TKioskOffice()
{
    // The owner is letting go of the office: none of its handlers may run on
    // the way out (the link's disconnect below still reaches LinkDisconnected).
    OnServerEvent = nullptr;
    OnConnected = nullptr;
    OnTerminalLoggedIn = nullptr;
    OnConnectionLost = nullptr;
    OnPayOutDone = nullptr;
    OnBillAccepted = nullptr;
    OnStatusChange = nullptr;
    OnDispenseError = nullptr;
    OnLogout = nullptr;
    OnBillOrder = nullptr;
    OnPayOrder = nullptr;
    OnPinPayOutOrder = nullptr;
    OnPinCodeReply = nullptr;
    OnDeferredNotify = nullptr;
    OnWindowsLockRequired = nullptr;
    OnModalMessage = nullptr;
    Uploader.reset();
    if (IOManager && IOManager->Connected()) {
        try {
            IOManager->Disconnect();
        } catch (const std::exception &e) {
            LogException(e);
        }
    }
    Printer.reset();
    // The devices save their counters into the database, which is still open.
    BillAcceptor.reset();
    Dispenser.reset();
    m_notes.reset();
    DataBase.reset();
    delete ReconnectTimer;
    ReconnectTimer = nullptr;
    IOManager.reset();
    Log = nullptr;
    m_ownLog.reset();
    Options.reset();
}

bool TKioskOffice::CreateBillAcceptor(const QString &name, int port)
{
    if (port == 0) {
        Post(QStringLiteral("Не задан com-порт для купюроприемника"));
        return false;
    }
    try {
        Post(FormatText(QStringLiteral("Инициализируем купюроприемник %s (порт %d)"), {name, port}));
        BillAcceptor = DeviceFactory.CreateValidator(name, TBillDBStat::Create(DataBase.get()));
        if (!BillAcceptor)
            throw EKioskOffice(QStringLiteral("Указанный купюроприемник не поддерживается"));
        Post(QStringLiteral("Создан купюроприемник ") + BillAcceptor->GetModelName());
        const TKioskIniOptions &ini = Options->IniOptions;
        if (!ini.BillCountryCode.isEmpty()) {
            BillAcceptor->SetCurrency(ini.BillCountryCode);
            Post(QStringLiteral("Задана принимаемая валюта: ") + BillAcceptor->GetCurrency());
        }
        BillAcceptor->SetHandleCassetteOut(ini.EnableHandleCasseteOut);
        BillAcceptor->SetComPort(port);
        BillAcceptor->SetEnabled(false);
        // The driver raises this from its own event dispatch: nothing may escape into it.
        BillAcceptor->SetOnBillStacked([this](quint16 nominal) {
            try {
                BillStacked(nominal);
            } catch (const std::exception &e) {
                LogException(e);
            }
        });
        BillAcceptor->Open();
        Post(QStringLiteral("Инициализация купюроприемника успешно завершена"));
    } catch (const std::exception &e) {
        Post(FormatText(QStringLiteral("Ошибка при инициализации купюроприемника %s - %s"),
                        {ClassNameOf(e), MessageOf(e)}));
        BillAcceptor.reset();
    }
    return BillAcceptor != nullptr;
}

bool TKioskOffice::CreateDispenser(const QString &rawName, int port)
{
    const QString name = rawName.trimmed().toUpper();
    if (port == 0) {
        Post(QStringLiteral("Не задан com-порт диспенсера"));
        return false;
    }
    if (name.isEmpty()) {
        Post(QStringLiteral("Не задан тип диспенсера"));
        return false;
    }
    try {
        Post(FormatText(QStringLiteral("Инициализируем диспенсер %s (порт %d)"), {name, port}));
        Dispenser = DeviceFactory.CreateDispenser(name, std::make_unique<TDispStatStorageDB>(DataBase.get()));
        if (Dispenser) {
            Post(QStringLiteral("Создан диспенсер ") + Dispenser->GetModelName());
            if (auto *puloon = dynamic_cast<TDispenser *>(Dispenser.get())) {
                puloon->ShortAnswer = Options->IniOptions.DispShortAnswer;
                puloon->SetExitSensorProtection(Options->IniOptions.TakeExitJam);
            }
            Dispenser->SetComPort(port);
            Dispenser->OpenPort();
            Post(QStringLiteral("Стартовый сброс диспенсера"));
            Dispenser->Reset();
        } else {
            Post(QStringLiteral("Указанный диспенсер не поддерживается"));
        }
        Post(QStringLiteral("Инициализация диспенсера успешно завершена"));
    } catch (const std::exception &e) {
        Post(FormatText(QStringLiteral("Ошибка при инициализации диспенсера %s - %s"), {ClassNameOf(e), MessageOf(e)}));
        Dispenser.reset();
    }
    return Dispenser != nullptr;
}

// ============================================================ helpers

void TKioskOffice::Post(const QString &text)
{
    if (Log)
        Log->Post(text, true);
}

void TKioskOffice::LogException(const std::exception &e)
{
    Post(ClassNameOf(e) + QStringLiteral(": ") + MessageOf(e));
}

// ============================================================ terminal session

void TKioskOffice::Connect()
{
    ReconnectTimer->stop();
    if (UserAuthorized)
        Logout();
    Post(QStringLiteral("Пытаемся подключиться"));
    if (TerminalId == NoMac) {
        if (OnModalMessage)
            OnModalMessage(QStringLiteral("Не удается определить MAC-адрес устройства"));
        return;
    }
    try {
        if (!IOManager->VersionText().isEmpty())
            IOManager->Reconnect();
        else
            IOManager->Connect(ServerAddress, ServerPort, ClientKind, 0, GetAppVersion());
    } catch (const std::exception &) {
        // A failed attempt reports itself through the connection event.
    }
}

void TKioskOffice::ReconnectTimerTick()
{
    ReconnectTimer->stop();
    Connect();
}

void TKioskOffice::AuthorizeTerminal()
{
    if (TerminalId == NoMac) {
        DoServerEvent(1, 0, TerminalId);
        return;
    }
    const quint64 stamp = DataBase->DatabaseStamp();
    IOManager->TerminalLogin(TerminalId, QString(), qint32(quint32(stamp & 0xFFFFFFFFu)), qint32(quint32(stamp >> 32)),
                             ClientKind);
}

bool TKioskOffice::IsConnected() const
{
    return IOManager->Connected();
}

bool TKioskOffice::IsTerminalAuthorized() const
{
    return IOManager->TerminalLoggedIn();
}

void TKioskOffice::SetStatus(TKioskStatus status)
{
    if (status == Status)
        return;
    Status = status;
    if (OnStatusChange)
        OnStatusChange(status);
}

void TKioskOffice::StatusName(QString &text) const
{
    text = KioskStatusName(Status);
}

void TKioskOffice::KillOtherInstances()
{
    KillProcessByName(QFileInfo(platform::OwnExecutablePath()).fileName());
}

// ============================================================ server events

void TKioskOffice::DoServerEvent(quint8 code, quint8 success, const QString &text)
{
    QString passedOn = text;
    switch (code) {
    case 0:
    case 1:
        Post(QStringLiteral("Киоск: ") + text);
        if (success) {
            Uploader->Host = IOManager->Host();
            Uploader->Port = IOManager->UploadPort();
            Uploader->UploadId = IOManager->UploadId();
            ResendPendingOrders();
            // A refused reboot must not keep the logged-in terminal from its idle state.
            try {
                RunDeferredCommands();
            } catch (const std::exception &e) {
                LogException(e);
            }
            SetStatus(PayoutRunning() ? ksDispensing : ksIdle);
            IOManager->RequestTerminalRecord(
                ServerPackets::TerminalRecord(IOManager->TerminalNumber(), IOManager->SecondTerminalId()));
            if (OnTerminalLoggedIn)
                OnTerminalLoggedIn(this);
        } else {
            SetStatus(ksOffline);
            StateText = text;
        }
        break;
    case EventCodes::Registration:
        break;
    case EventCodes::SessionClosed:
        IOManager->Disconnect();
        SetStatus(ksOffline);
        break;
    case EventCodes::Hello:
        if (success) {
            if (!IOManager->TerminalLoggedIn())
                AuthorizeTerminal();
            if (OnConnected)
                OnConnected(this);
        } else {
            if (AutoReconnect)
                ReconnectTimer->start();
            Post(QStringLiteral("Не удалось подключиться. Ждем."));
            SetStatus(ksOffline);
        }
        break;
    case EventCodes::UserLogin:
        PlayerLoginReply(text, passedOn);
        break;
    case EventCodes::BillOrder:
        BillOrderReply(text);
        break;
    case EventCodes::PayOrder:
        PayOrderReply(text, passedOn);
        break;
    case EventCodes::PayResult:
        PayResultReply(text);
        break;
    case EventCodes::PinPayOut:
        PinPayOutReply(text);
        break;
    case EventCodes::Charge:
        ChargeReply(text);
        break;
    case EventCodes::SelfRegister:
        if (Status == ksOffline)
            AuthorizeTerminal();
        break;
    default:
        Post(text);
        break;
    }
    if (OnServerEvent)
        OnServerEvent(code, success, passedOn);
}

void TKioskOffice::PlayerLoginReply(const QString &text, QString &passedOn)
{
    const auto reply = ServerPackets::ParseUserLoginReply(ServerPackets::RawBytes(text));
    if (!reply) {
        Post(QStringLiteral("Неверный ответ сервера на вход игрока (%1 байт)").arg(text.size()));
        return;
    }
    // An id of 0 or below is the server's "not logged in", never an error of ours.
    UserId = qMax(reply->UserId, 0);
    AutoLogout = reply->AutoLogout;
    UserAuthorized = UserId > 0;
    LastUserId = UserId;
    if (UserAuthorized)
        Balance = reply->Balance;
    Post((QStringLiteral("Пользователь: ") + reply->Text).left(LoginLineLength));
    passedOn = reply->Text;
    ResendPendingOrders();
}

void TKioskOffice::BillOrderReply(const QString &text)
{
    const auto reply = ServerPackets::ParseBillOrderReply(ServerPackets::RawBytes(text));
    if (!reply) {
        Post(QStringLiteral("Неверный ответ сервера на ордер-оплату (%1 байт)").arg(text.size()));
        return;
    }
    try {
        if (reply->Result == 1) {
            Post(QStringLiteral("Подтверждаем ордер #%1").arg(reply->ID));
            DataBase->ConfirmBillOrder(reply->ID, reply->GlobalOrderID);
        } else {
            Post(QStringLiteral("Ошибка при проведении ордера. Ордер #%1, ошибка: %2").arg(reply->ID).arg(reply->Result));
            DataBase->FailBillOrder(reply->ID, reply->GlobalOrderID, reply->Result);
        }
        if (UserAuthorized && reply->UserId == UserId)
            Balance = reply->Balance;
    } catch (const std::exception &e) {
        LogException(e);
    }
    // Only the answer to the payment's own order ends the payment: answers to
    // replayed orders arrive at any time.
    if (Status == ksBilling && m_paymentOrderId != 0 && reply->ID == m_paymentOrderId) {
        m_paymentOrderId = 0;
        SetStatus(ksIdle);
    }
}

void TKioskOffice::ChargeReply(const QString &text)
{
    const auto reply = ServerPackets::ParseChargeReply(ServerPackets::RawBytes(text));
    if (reply && reply->Success && UserAuthorized && reply->UserId == UserId)
        Balance = reply->Balance;
}

void TKioskOffice::LinkDisconnected()
{
    StateText = TextNoLink;
    Post(QStringLiteral("Потеряна связь с сервером"));
    if (OnConnectionLost)
        OnConnectionLost(this);
    SetStatus(ksOffline);
}

void TKioskOffice::UserInfo(const TUserInfoReply &reply)
{
    if (!reply.Head.Success || reply.Users.isEmpty()) {
        StateText = TextNotRegistered;
        return;
    }
    const TUserInfo &first = reply.Users.first();
    if (first.Login == TerminalId) {
        StateText = first.Text;
        Options->ServerOptions.BankLimit = reply.Head.BankBalance - qint64(quint32(Options->DBOptions.BankLimitTresh));
    } else if (UserAuthorized && first.UserId == UserId) {
        Balance = first.Balance;
    } else {
        StateText = reply.Head.Text;
    }
}

// ============================================================ player session

void TKioskOffice::UserLogin(const QString &login, const QString &password)
{
    UserAuthorized = false;
    Login = login.left(100);
    Password = password.left(100);
    Balance = 0;
    UserId = 0;
    LastUserId = 0;
    LogoutTime = QDateTime();
    if (IOManager->Connected())
        IOManager->UserLogin(Login, Password);
    else
        Post(QStringLiteral("Нет поключения к серверу"));
}

void TKioskOffice::Logout()
{
    // Money counted in a payment whose status was changed under it (the link
    // went down) is closed into its order too, rather than left behind.
    if ((Status == ksBilling || PaymentSum != 0) && ClosePayment() != 0)
        return;
    UserAuthorized = false;
    Login.clear();
    Password.clear();
    Balance = 0;
    UserId = 0;
    LogoutTime = QDateTime::currentDateTime();
    if (IOManager->Connected() && IOManager->TerminalLoggedIn())
        IOManager->UserLogout();
    if (OnLogout)
        OnLogout(this);
}

void TKioskOffice::RequestBalance()
{
    if (UserAuthorized)
        IOManager->RequestBalance(UserId);
}

bool TKioskOffice::ChargeService(quint16 amount)
{
    if (!UserAuthorized || Balance < amount)
        return false;
    IOManager->ChargeUser(UserId, amount);
    return true;
}

bool TKioskOffice::ChargeWebTime(quint8 minutes)
{
    const quint16 tariff = Options->ServerOptions.WebTariff;
    if (tariff == 0)
        return true;
    const quint32 amount = quint32(minutes) * tariff;
    if (amount > 0xFFFFu)
        throw ERangeError(QStringLiteral("Web charge %1 out of range").arg(amount));
    return ChargeService(quint16(amount));
}

void TKioskOffice::RegisterUser(const QString &login, const QString &email)
{
    IOManager->RegisterByMail(login, email, QString());
}

void TKioskOffice::RegisterByPhone(const QString &phone)
{
    IOManager->RegisterByPhone(phone, QString());
}

void TKioskOffice::RequestPinCode(qint32 value)
{
    IOManager->RequestPinCode(value);
}

int TKioskOffice::SelfRegister(const QString &login, const QString &password, const QString &comment)
{
    const TKioskIniOptions &ini = Options->IniOptions;
    TUserInfo record;
    record.Login = !ini.ForceMac.isEmpty() ? ini.ForceMac : GetMACAddress(0);
    record.ClientKind = ClientKind;
    record.Text = comment;
    if (record.Login == NoMac)
        return 1;
    IOManager->SelfRegister(ServerPackets::LoginBlock(login, password), ServerPackets::UserInfoRecord(record));
    return 0;
}

// ============================================================ service login

void TKioskOffice::ReloadOptions()
{
    DataBase->ReadOptions(Options->DBOptions);
    Options->IniOptions.Load();
}

void TKioskOffice::SaveOptions()
{
    DataBase->SaveOptions(Options->DBOptions);
}

bool TKioskOffice::CheckSystemLogin(const QString &login)
{
    ReloadOptions();
    return login == Options->DBOptions.SystemLogin;
}

bool TKioskOffice::CheckSystemCredentials(const QString &login, const QString &password)
{
    ReloadOptions();
    return login.compare(Options->DBOptions.SystemLogin, Qt::CaseInsensitive) == 0
        && ServicePassword::Check(password, Options->DBOptions.SystemPassword);
}

qint32 TKioskOffice::ChangeSystemLogin(const QString &oldLogin, const QString &newLogin)
{
    ReloadOptions();
    if (oldLogin != Options->DBOptions.SystemLogin)
        return -1;
    // Cut, the login would no longer be the one the operator types.
    if (newLogin.size() > SystemLoginLength)
        return -3;
    Options->DBOptions.SystemLogin = newLogin;
    try {
        SaveOptions();
    } catch (const std::exception &e) {
        LogException(e);
        ReloadOptions();
        return -2;
    }
    return 0;
}

qint32 TKioskOffice::ChangeSystemPassword(const QString &oldPassword, const QString &newPassword)
{
    ReloadOptions();
    if (!ServicePassword::Check(oldPassword, Options->DBOptions.SystemPassword))
        return -1;
    // Cut before hashing, the password would no longer be the one the operator types.
    if (newPassword.size() > SystemPasswordLength)
        return -3;
    try {
        const QString hash = ServicePassword::Hash(newPassword);
        if (hash.isEmpty())
            throw EKioskOffice(QStringLiteral("Cannot hash the service password"));
        Options->DBOptions.SystemPassword = hash;
        SaveOptions();
    } catch (const std::exception &e) {
        LogException(e);
        ReloadOptions();
        return -2;
    }
    return 0;
}

// ============================================================ money in

int TKioskOffice::OpenPayment()
{
    if (!BillAcceptor) {
        Post(QStringLiteral("Купюроприемник отсутствует"));
        return 0;
    }
    if (Status != ksIdle) {
        Post(QStringLiteral("Купюропиемник не может быть включен в этом состоянии (") + KioskStatusName(Status)
             + QStringLiteral(")"));
        return 0;
    }
    if (!UserAuthorized) {
        Post(QStringLiteral("Купюроприемник не может быть включен, так как нет авторизованных пользователей"));
        return 0;
    }
    if (!BillAcceptor->CanAccept()) {
        Post(QStringLiteral("Купюроприемник не может быть включен, так как он переполнен"));
        return 0;
    }
    const qint64 limit = Options->ServerOptions.BankLimit;
    const quint32 tresh = quint32(Options->DBOptions.BankLimitTresh);
    if (limit <= 0) {
        Post(QStringLiteral("Купюроприменик не может быть включен, так как банк-лимит достиг заданного предела "
                            "(bl:%1, lim:%2, tresh:%3)")
                 .arg(limit + tresh)
                 .arg(limit)
                 .arg(tresh));
        return 0;
    }
    // Money of an earlier payment that was never closed becomes its order
    // rather than being counted over.
    if (PaymentSum != 0)
        SettlePayment();
    PaymentSum = 0;
    m_paymentOrderId = 0;
    Post(QStringLiteral("Bill acceptor try enabling"));
    BillAcceptor->SetEnabled(true);
    if (!BillAcceptor->GetEnabled())
        return 0;
    Post(QStringLiteral("Bill acceptor enabled"));
    m_paymentOpen = true;
    SetStatus(ksBilling);
    return 1;
}

int TKioskOffice::ClosePayment(int)
{
    if (!BillAcceptor)
        return -2;
    Post(QStringLiteral("Bill acceptor try disable"));
    const bool disabled = BillAcceptor->Disable();
    Post(disabled ? QStringLiteral("Bill acceptor disable success") : QStringLiteral("Bill acceptor disable fail"));
    // Notes stacked while the acceptor was being switched off still belong to the payment.
    m_paymentOpen = false;
    if (PaymentSum == 0) {
        SetStatus(ksIdle);
        return 0;
    }
    // The money becomes an order in every status: a payment whose status was
    // changed under it (the link went down) still holds the player's money.
    const bool billing = Status == ksBilling;
    const qint32 id = SettlePayment();
    if (billing)
        m_paymentOrderId = id;
    return 0;
}

void TKioskOffice::BillStacked(quint16 nominal)
{
    const qint32 amount = qint32(nominal) * 100;
    if (Status == ksBilling && m_paymentOpen) {
        PaymentSum += amount;
        HoldPaymentNote(amount);
    } else {
        BillAcceptor->SetEnabled(false);
        if (UserAuthorized) {
            Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, user %s (#%d)"), {nominal, Login, UserId}));
            CreateBillOrder(amount, UserId);
        } else if (LastUserId != 0) {
            Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, user #%d logout %s"),
                            {nominal, LastUserId, LogoutTime.time().toString(QStringLiteral("HH:mm:ss"))}));
            CreateBillOrder(amount, LastUserId);
        } else {
            Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, no authorized or recently logout user"),
                            {nominal}));
            StoreUnclaimedNote(amount);
        }
    }
    if (Options->ServerOptions.BankLimit <= 0)
        BillAcceptor->SetEnabled(false);
    if (OnBillAccepted)
        OnBillAccepted(amount);
}

void TKioskOffice::HoldPaymentNote(qint32 amount)
{
    try {
        if (m_heldOrderId == 0) {
            m_heldUserId = UserId;
            m_heldOrderId = m_notes->Hold(UserId, amount);
        } else {
            m_notes->AddToHeld(m_heldOrderId, amount);
        }
    } catch (const std::exception &e) {
        // The note stays counted in PaymentSum; the order takes the whole sum.
        LogException(e);
    }
}

void TKioskOffice::StoreUnclaimedNote(qint32 amount)
{
    const qint32 id = m_notes->StoreUnclaimed(amount);
    Post(QStringLiteral("Купюра без владельца сохранена: запись #%1, сумма %2").arg(id).arg(amount / 100));
}

qint32 TKioskOffice::SettlePayment()
{
    const qint32 amount = PaymentSum;
    const qint32 held = m_heldOrderId;
    const qint32 userId = held ? m_heldUserId : UserId;
    if (userId < 0)
        throw ERangeError(QStringLiteral("User id %1 out of range").arg(userId));
    Post(QStringLiteral("формируем ордер-оплату, сумма: %1").arg(amount / 100));
    // A failure leaves the sum counted and the held row in place (it becomes
    // an order at the next start at the latest): nothing is lost.
    qint32 id = held;
    if (held)
        m_notes->Release(held, amount);
    else
        id = DataBase->CreateBillOrder(userId, amount).ID;
    PaymentSum = 0;
    m_heldOrderId = 0;
    m_heldUserId = 0;
    if (IOManager->Connected())
        SendBillOrder(DataBase->GetBillOrder(id));
    if (OnBillOrder)
        OnBillOrder(DataBase->GetBillOrder(id));
    return id;
}

void TKioskOffice::CreateBillOrder(qint32 amount, qint32 userId)
{
    if (userId < 0)
        throw ERangeError(QStringLiteral("User id %1 out of range").arg(userId));
    Post(QStringLiteral("формируем ордер-оплату, сумма: %1").arg(amount / 100));
    const TLocalBillOrder order = DataBase->CreateBillOrder(userId, amount);
    if (IOManager->Connected())
        SendBillOrder(order);
    if (OnBillOrder)
        OnBillOrder(DataBase->GetBillOrder(order.ID));
}

void TKioskOffice::SendBillOrder(const TLocalBillOrder &order)
{
    Post(QStringLiteral("Отправляем ордер #%1").arg(order.ID));
    TBillOrderRequest request;
    request.ID = order.ID;
    request.UserId = order.UserID;
    request.Summ = order.Summ;
    IOManager->SendBillOrder(request);
}

void TKioskOffice::BankBalance(qint64 balance)
{
    Options->ServerOptions.BankLimit = balance - qint64(quint32(Options->DBOptions.BankLimitTresh));
}

void TKioskOffice::ReleaseHeldNotes()
{
    for (const TLocalBillOrder &order : m_notes->ReleaseAll())
        Post(QStringLiteral("Найден незавершенный платеж: ордер #%1, UserID %2, Summ %3")
                 .arg(order.ID)
                 .arg(order.UserID)
                 .arg(order.Summ));
}

void TKioskOffice::ResendPendingOrders()
{
    int handled = 0;
    TLocalBillOrder order;
    for (bool found = DataBase->FirstBillOrder(bosOpen, order); found; found = DataBase->NextBillOrder(order)) {
        Post(QStringLiteral("Найден открытый bill-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.Summ));
        SendBillOrder(order);
        ++handled;
    }
    handled += ResendPayoutsAndCollections();
    if (handled > 0)
        Post(QStringLiteral("Обработано %1 ордера(ов)").arg(handled));
}
