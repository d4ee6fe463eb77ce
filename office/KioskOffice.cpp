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
#include "PayoutJournal.h"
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

#include <utility>

namespace {

const QString TextNoLink = QStringLiteral("нет связи с сервером");
const QString TextNotRegistered = QStringLiteral("не зарегистрирован");
/// The player login line of the log is cut to this many characters.
constexpr int LoginLineLength = 114;

// Exceptions of the program's own hierarchy give their class name; those from the standard library
// all read "Exception".
QString ClassNameOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->ClassName();
    return QStringLiteral("Exception");
}

// The bytes of what() carry no encoding, so they are decoded with the system's local one.
QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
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
    // A value outside the enum comes back as its number, so the log still shows what it was.
    return QString::number(int(status));
}

// ============================================================ creation

TKioskOffice::TKioskOffice(bool autoReconnect, bool useLog, const TKioskOfficePlace &place)
{
    m_options = place.IniFile.isEmpty() ? std::make_unique<TKioskOptions>()
                                      : std::make_unique<TKioskOptions>(place.IniFile);
    const TKioskIniOptions &ini = m_options->IniOptions;

    if (useLog) {
        if (FileLog) {
            m_log = FileLog;
        } else {
            m_ownLog = std::make_unique<TLog>();
            m_log = m_ownLog.get();
        }
    }

    m_terminalId = !ini.ForceMac.isEmpty() ? ini.ForceMac : GetMACAddress(0);
    m_stateText = TextNoLink;

    const QString secretsFile = place.SecretsFile.isEmpty() ? TLinkSecrets::DefaultPath() : place.SecretsFile;
    // The devices keep their own entries in the same file.
    SecretsFile::SetPath(secretsFile);
    const TLinkSecrets secrets = TLinkSecrets::Load(secretsFile, [this](const QString &line) { Post(line); });
    m_ioManager = std::make_unique<TIOManager>(secrets, TLinkServices::Defaults());
    m_ioManager->OnServerEvent = [this](quint8 code, quint8 success, const QString &text) {
        DoServerEvent(code, success, text);
    };
    m_ioManager->OnDisconnect = [this](TIOManager *) { LinkDisconnected(); };
    m_ioManager->OnTerminateRequest = [this](TIOManager *) { KillOtherInstances(); };
    m_ioManager->OnUserInfo = [this](const TUserInfoReply &reply) { UserInfo(reply); };
    m_ioManager->OnBankBalance = [this](qint64 balance) { BankBalance(balance); };
    m_ioManager->OnPinCodeReply = [this](const QByteArray &reply) {
        if (OnPinCodeReply)
            OnPinCodeReply(reply);
    };
    m_ioManager->OnWindowsLockRequired = [this](quint8 required) {
        if (OnWindowsLockRequired)
            OnWindowsLockRequired(required);
    };

    m_escrowTimer = new QTimer(this);
    m_escrowTimer->setSingleShot(true);
    connect(m_escrowTimer, &QTimer::timeout, this, [this] {
        try {
            EscrowUnreported();
        } catch (const std::exception &e) {
            LogException(e);
        }
    });

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(1000);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        try {
            ReconnectTimerTick();
        } catch (const std::exception &e) {
            LogException(e);
        }
    });

    ServerAddress = ini.ServerIP;
    ServerPort = ini.Port;
    m_ioManager->RelayEnabled = ini.RelayEnabled;
    m_ioManager->RelayHost = ini.RelayHost;
    m_ioManager->RelayClient = ini.RelayClient;

    m_dataBase = std::make_unique<TDataBaseMan>(place.DataBaseDir.isEmpty() ? GetAppDir() : place.DataBaseDir);
    m_notes = std::make_unique<TBillNoteStore>();
    m_journal = std::make_unique<TPayoutJournal>();
    ReleaseHeldNotes();
    for (const TLocalBillOrder &note : m_notes->Escrows()) {
        Post(QStringLiteral("Купюра в escrow до перезапуска: запись #%1, UserID %2, Summ %3")
                 .arg(note.ID)
                 .arg(note.UserID)
                 .arg(note.Summ));
        m_leftoverEscrows << note.ID;
    }
    ReloadOptions();
    m_options->ServerOptions.BankLimit = 0;
    m_options->ServerOptions.WebTariff = 0;

    SetSerialPortMap(ini.Ports);
    // BillCom and DispCom were range-checked when the options were loaded.
    CreateBillAcceptor(ini.BillValidator, ini.BillCom);
    // Without a validator to ask, nobody will ever know where those notes went.
    if (!m_billAcceptor)
        KeepEscrowsUncertain();
    m_autoReconnect = autoReconnect;
    m_reconnectTimer->stop();
    CreateDispenser(ini.DispenserName, ini.DispCom);

    m_printer = std::make_unique<TKioskPrinter>(&m_options->IniOptions.PrinterOptions);
    m_uploader = std::make_unique<TDataUploader>();
    m_uploader->OnLog = [this](const QString &line) { Post(line); };
    WireMoneyOutAndReports();
    try {
        BookInterruptedPayouts();
        m_uncertainPayouts = int(m_journal->Uncertain().size());
    } catch (const std::exception &e) {
        LogException(e);
    }
    if (m_uncertainPayouts > 0)
        Post(QStringLiteral("Неопределенных выплат: %1; выплаты заблокированы до проверки диспенсера оператором")
                 .arg(m_uncertainPayouts));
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
    m_uploader.reset();
    if (m_ioManager && m_ioManager->Connected()) {
        try {
            m_ioManager->Disconnect();
        } catch (const std::exception &e) {
            LogException(e);
        }
    }
    m_printer.reset();
    // The devices save their counters into the database, which is still open.
    m_billAcceptor.reset();
    m_dispenser.reset();
    m_notes.reset();
    m_journal.reset();
    m_dataBase.reset();
    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    m_ioManager.reset();
    m_log = nullptr;
    m_ownLog.reset();
    m_options.reset();
}

bool TKioskOffice::CreateBillAcceptor(const QString &name, int port)
{
    if (port == 0) {
        Post(QStringLiteral("Не задан com-порт для купюроприемника"));
        return false;
    }
    try {
        Post(FormatText(QStringLiteral("Инициализируем купюроприемник %s (порт %d)"), {name, port}));
        m_billAcceptor = DeviceFactory.CreateValidator(name, TBillDBStat::Create(m_dataBase.get()));
        if (!m_billAcceptor)
            throw EKioskOffice(QStringLiteral("Указанный купюроприемник не поддерживается"));
        Post(QStringLiteral("Создан купюроприемник ") + m_billAcceptor->GetModelName());
        const TKioskIniOptions &ini = m_options->IniOptions;
        if (!ini.BillCountryCode.isEmpty()) {
            m_billAcceptor->SetCurrency(ini.BillCountryCode);
            Post(QStringLiteral("Задана принимаемая валюта: ") + m_billAcceptor->GetCurrency());
        }
        m_billAcceptor->SetHandleCassetteOut(ini.EnableHandleCasseteOut);
        m_billAcceptor->SetComPort(port);
        m_billAcceptor->SetEnabled(false);
        // The driver raises these from its own exchange: nothing may escape into
        // it, but a note that cannot be recorded in escrow is given back.
        m_billAcceptor->OnBillEscrow = [this](quint16 nominal) { BillEscrow(nominal); };
        m_billAcceptor->SetOnBillStacked([this](quint16 nominal) {
            try {
                BillStacked(nominal);
            } catch (const std::exception &e) {
                LogException(e);
            }
        });
        m_billAcceptor->OnBillReturned = [this](quint16 nominal) {
            try {
                BillReturned(nominal);
            } catch (const std::exception &e) {
                LogException(e);
            }
        };
        // A port that did not open leaves a validator that can never take a
        // note: it stays, so its status says why, but it is not initialised.
        if (m_billAcceptor->Open()) {
            Post(QStringLiteral("Инициализация купюроприемника успешно завершена"));
        } else {
            Post(FormatText(QStringLiteral("Купюроприемник не инициализирован: порт %d не открыт (%s)"),
                            {port, m_billAcceptor->GetStatusText()}));
            // Nor can it tell where the notes of an earlier run went.
            KeepEscrowsUncertain();
        }
    } catch (const std::exception &e) {
        Post(FormatText(QStringLiteral("Ошибка при инициализации купюроприемника %s - %s"),
                        {ClassNameOf(e), MessageOf(e)}));
        m_billAcceptor.reset();
    }
    return m_billAcceptor != nullptr;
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
        m_dispenser = DeviceFactory.CreateDispenser(name, std::make_unique<TDispStatStorageDB>(m_dataBase.get()));
        if (m_dispenser) {
            Post(QStringLiteral("Создан диспенсер ") + m_dispenser->GetModelName());
            if (auto *puloon = dynamic_cast<TDispenser *>(m_dispenser.get())) {
                puloon->ShortAnswer = m_options->IniOptions.DispShortAnswer;
                puloon->SetExitSensorProtection(m_options->IniOptions.TakeExitJam);
            }
            m_dispenser->SetComPort(port);
            m_dispenser->OpenPort();
            Post(QStringLiteral("Стартовый сброс диспенсера"));
            m_dispenser->Reset();
        } else {
            Post(QStringLiteral("Указанный диспенсер не поддерживается"));
        }
        Post(QStringLiteral("Инициализация диспенсера успешно завершена"));
    } catch (const std::exception &e) {
        Post(FormatText(QStringLiteral("Ошибка при инициализации диспенсера %s - %s"), {ClassNameOf(e), MessageOf(e)}));
        m_dispenser.reset();
    }
    return m_dispenser != nullptr;
}

// ============================================================ helpers

void TKioskOffice::Post(const QString &text)
{
    if (m_log)
        m_log->Post(text, true);
}

void TKioskOffice::LogException(const std::exception &e)
{
    Post(ClassNameOf(e) + QStringLiteral(": ") + MessageOf(e));
}

// ============================================================ terminal session

void TKioskOffice::Connect()
{
    m_reconnectTimer->stop();
    if (m_userAuthorized)
        Logout();
    Post(QStringLiteral("Пытаемся подключиться"));
    if (m_terminalId == NoMac) {
        if (OnModalMessage)
            OnModalMessage(QStringLiteral("Не удается определить MAC-адрес устройства"));
        return;
    }
    try {
        if (!m_ioManager->VersionText().isEmpty())
            m_ioManager->Reconnect();
        else
            m_ioManager->Connect(ServerAddress, ServerPort, ClientKind, 0, GetAppVersion());
    } catch (const std::exception &) {
        // A failed attempt reports itself through the connection event.
    }
}

void TKioskOffice::ReconnectTimerTick()
{
    m_reconnectTimer->stop();
    Connect();
}

void TKioskOffice::AuthorizeTerminal()
{
    if (m_terminalId == NoMac) {
        DoServerEvent(1, 0, m_terminalId);
        return;
    }
    const quint64 stamp = m_dataBase->DatabaseStamp();
    m_ioManager->TerminalLogin(m_terminalId, QString(), qint32(quint32(stamp & 0xFFFFFFFFu)), qint32(quint32(stamp >> 32)),
                             ClientKind);
}

bool TKioskOffice::IsConnected() const
{
    return m_ioManager->Connected();
}

bool TKioskOffice::IsTerminalAuthorized() const
{
    return m_ioManager->TerminalLoggedIn();
}

void TKioskOffice::SetStatus(TKioskStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (OnStatusChange)
        OnStatusChange(status);
}

void TKioskOffice::StatusName(QString &text) const
{
    text = KioskStatusName(m_status);
}

void TKioskOffice::KillOtherInstances()
{
    // Processes are matched by file name, not by full path.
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
            m_uploader->Host = m_ioManager->Host();
            m_uploader->Port = m_ioManager->UploadPort();
            m_uploader->UploadId = m_ioManager->UploadId();
            ResendPendingOrders();
            // A refused reboot must not keep the logged-in terminal from its idle state.
            try {
                RunDeferredCommands();
            } catch (const std::exception &e) {
                LogException(e);
            }
            SetStatus(PayoutRunning() ? ksDispensing : ksIdle);
            m_ioManager->RequestTerminalRecord(
                ServerPackets::TerminalRecord(m_ioManager->TerminalNumber(), m_ioManager->SecondTerminalId()));
            if (OnTerminalLoggedIn)
                OnTerminalLoggedIn(this);
        } else {
            SetStatus(ksOffline);
            m_stateText = text;
        }
        break;
    case EventCodes::Registration:
        break;
    case EventCodes::SessionClosed:
        m_ioManager->Disconnect();
        SetStatus(ksOffline);
        break;
    case EventCodes::Hello:
        if (success) {
            if (!m_ioManager->TerminalLoggedIn())
                AuthorizeTerminal();
            if (OnConnected)
                OnConnected(this);
        } else {
            if (m_autoReconnect)
                m_reconnectTimer->start();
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
        if (m_status == ksOffline)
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
    m_userId = qMax(reply->UserId, 0);
    m_autoLogout = reply->AutoLogout;
    m_userAuthorized = m_userId > 0;
    m_lastUserId = m_userId;
    if (m_userAuthorized)
        m_balance = reply->Balance;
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
            m_dataBase->ConfirmBillOrder(reply->ID, reply->GlobalOrderID);
        } else {
            Post(QStringLiteral("Ошибка при проведении ордера. Ордер #%1, ошибка: %2").arg(reply->ID).arg(reply->Result));
            m_dataBase->FailBillOrder(reply->ID, reply->GlobalOrderID, reply->Result);
        }
        if (m_userAuthorized && reply->UserId == m_userId)
            m_balance = reply->Balance;
    } catch (const std::exception &e) {
        LogException(e);
    }
    // Only the answer to the payment's own order ends the payment: answers to
    // replayed orders arrive at any time.
    if (m_status == ksBilling && m_paymentOrderId != 0 && reply->ID == m_paymentOrderId) {
        m_paymentOrderId = 0;
        SetStatus(ksIdle);
    }
}

void TKioskOffice::ChargeReply(const QString &text)
{
    const auto reply = ServerPackets::ParseChargeReply(ServerPackets::RawBytes(text));
    if (reply && reply->Success && m_userAuthorized && reply->UserId == m_userId)
        m_balance = reply->Balance;
}

void TKioskOffice::LinkDisconnected()
{
    m_stateText = TextNoLink;
    Post(QStringLiteral("Потеряна связь с сервером"));
    if (OnConnectionLost)
        OnConnectionLost(this);
    SetStatus(ksOffline);
}

void TKioskOffice::UserInfo(const TUserInfoReply &reply)
{
    if (!reply.Head.Success || reply.Users.isEmpty()) {
        m_stateText = TextNotRegistered;
        return;
    }
    const TUserInfo &first = reply.Users.first();
    if (first.Login == m_terminalId) {
        m_stateText = first.Text;
        m_options->ServerOptions.BankLimit = reply.Head.BankBalance - qint64(quint32(m_options->DBOptions.BankLimitTresh));
    } else if (m_userAuthorized && first.UserId == m_userId) {
        m_balance = first.Balance;
    } else {
        m_stateText = reply.Head.Text;
    }
}

// ============================================================ player session

void TKioskOffice::UserLogin(const QString &login, const QString &password)
{
    m_userAuthorized = false;
    m_login = login.left(100);
    m_password = password.left(100);
    m_balance = 0;
    m_userId = 0;
    m_lastUserId = 0;
    m_logoutTime = QDateTime();
    if (m_ioManager->Connected())
        m_ioManager->UserLogin(m_login, m_password);
    else
        Post(QStringLiteral("Нет поключения к серверу"));
}

void TKioskOffice::Logout()
{
    // Money counted in a payment whose status was changed under it (the link
    // went down) is closed into its order too, rather than left behind.
    if ((m_status == ksBilling || m_paymentSum != 0) && ClosePayment() != 0)
        return;
    m_userAuthorized = false;
    m_login.clear();
    m_password.clear();
    m_balance = 0;
    m_userId = 0;
    m_logoutTime = QDateTime::currentDateTime();
    if (m_ioManager->Connected() && m_ioManager->TerminalLoggedIn())
        m_ioManager->UserLogout();
    if (OnLogout)
        OnLogout(this);
}

void TKioskOffice::RequestBalance()
{
    if (m_userAuthorized)
        m_ioManager->RequestBalance(m_userId);
}

bool TKioskOffice::ChargeService(quint16 amount)
{
    // Offline the charge would go nowhere, and the screens would take it as made.
    if (!m_userAuthorized || m_balance < amount || !m_ioManager->Connected())
        return false;
    m_ioManager->ChargeUser(m_userId, amount);
    return true;
}

bool TKioskOffice::ChargeWebTime(quint8 minutes)
{
    const quint16 tariff = m_options->ServerOptions.WebTariff;
    if (tariff == 0)
        return true;
    const quint32 amount = quint32(minutes) * tariff;
    if (amount > 0xFFFFu)
        throw ERangeError(QStringLiteral("Web charge %1 out of range").arg(amount));
    return ChargeService(quint16(amount));
}

void TKioskOffice::RegisterUser(const QString &login, const QString &email)
{
    m_ioManager->RegisterByMail(login, email, QString());
}

void TKioskOffice::RegisterByPhone(const QString &phone)
{
    m_ioManager->RegisterByPhone(phone, QString());
}

void TKioskOffice::RequestPinCode(qint32 value)
{
    m_ioManager->RequestPinCode(value);
}

int TKioskOffice::SelfRegister(const QString &login, const QString &password, const QString &comment)
{
    const TKioskIniOptions &ini = m_options->IniOptions;
    TUserInfo record;
    record.Login = !ini.ForceMac.isEmpty() ? ini.ForceMac : GetMACAddress(0);
    record.ClientKind = ClientKind;
    record.Text = comment;
    if (record.Login == NoMac)
        return 1;
    m_ioManager->SelfRegister(ServerPackets::LoginBlock(login, password), ServerPackets::UserInfoRecord(record));
    return 0;
}

// ============================================================ service login

void TKioskOffice::ReloadOptions()
{
    m_dataBase->ReadOptions(m_options->DBOptions);
    m_options->IniOptions.Load();
}

void TKioskOffice::SaveOptions()
{
    m_dataBase->SaveOptions(m_options->DBOptions);
}

bool TKioskOffice::CheckSystemLogin(const QString &login)
{
    ReloadOptions();
    return login == m_options->DBOptions.SystemLogin;
}

bool TKioskOffice::CheckSystemCredentials(const QString &login, const QString &password)
{
    ReloadOptions();
    return login.compare(m_options->DBOptions.SystemLogin, Qt::CaseInsensitive) == 0
        && ServicePassword::Check(password, m_options->DBOptions.SystemPassword);
}

qint32 TKioskOffice::ChangeSystemLogin(const QString &oldLogin, const QString &newLogin)
{
    ReloadOptions();
    if (oldLogin != m_options->DBOptions.SystemLogin)
        return -1;
    // Cut, the login would no longer be the one the operator types.
    if (newLogin.size() > SystemLoginLength)
        return -3;
    m_options->DBOptions.SystemLogin = newLogin;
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
    if (!ServicePassword::Check(oldPassword, m_options->DBOptions.SystemPassword))
        return -1;
    // Cut before hashing, the password would no longer be the one the operator types.
    if (newPassword.size() > SystemPasswordLength)
        return -3;
    try {
        const QString hash = ServicePassword::Hash(newPassword);
        if (hash.isEmpty())
            throw EKioskOffice(QStringLiteral("Cannot hash the service password"));
        m_options->DBOptions.SystemPassword = hash;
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
    if (!m_billAcceptor) {
        Post(QStringLiteral("Купюроприемник отсутствует"));
        return 0;
    }
    if (m_status != ksIdle) {
        Post(QStringLiteral("Купюропиемник не может быть включен в этом состоянии (") + KioskStatusName(m_status)
             + QStringLiteral(")"));
        return 0;
    }
    if (!m_userAuthorized) {
        Post(QStringLiteral("Купюроприемник не может быть включен, так как нет авторизованных пользователей"));
        return 0;
    }
    if (!m_billAcceptor->CanAccept()) {
        Post(QStringLiteral("Купюроприемник не может быть включен, так как он переполнен"));
        return 0;
    }
    const qint64 limit = m_options->ServerOptions.BankLimit;
    const quint32 tresh = quint32(m_options->DBOptions.BankLimitTresh);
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
    if (m_paymentSum != 0 || !m_paymentNotes.isEmpty())
        SettlePayment();
    m_paymentSum = 0;
    m_paymentOrderId = 0;
    ++m_paymentSerial;
    m_paymentUserId = m_userId;
    m_paymentKey = 0;
    m_paymentNotes.clear();
    Post(QStringLiteral("Bill acceptor try enabling"));
    m_billAcceptor->SetEnabled(true);
    if (!m_billAcceptor->GetEnabled())
        return 0;
    Post(QStringLiteral("Bill acceptor enabled"));
    m_paymentOpen = true;
    SetStatus(ksBilling);
    return 1;
}

int TKioskOffice::ClosePayment(int)
{
    if (!m_billAcceptor)
        return -2;
    Post(QStringLiteral("Bill acceptor try disable"));
    const bool disabled = m_billAcceptor->Disable();
    Post(disabled ? QStringLiteral("Bill acceptor disable success") : QStringLiteral("Bill acceptor disable fail"));
    // Notes stacked while the acceptor was being switched off still belong to the payment.
    m_paymentOpen = false;
    if (m_paymentSum == 0 && m_paymentNotes.isEmpty()) {
        SetStatus(ksIdle);
        return 0;
    }
    // The money becomes an order in every status: a payment whose status was
    // changed under it (the link went down) still holds the player's money.
    const bool billing = m_status == ksBilling;
    const qint32 id = SettlePayment();
    if (billing)
        m_paymentOrderId = id;
    return 0;
}

void TKioskOffice::BillEscrow(quint16 nominal)
{
    // A new note: the validator is past its start check, so escrows of an
    // earlier run it did not report are lost to knowledge.
    if (!m_leftoverEscrows.isEmpty() && !(m_billAcceptor && m_billAcceptor->InStartCheck()))
        KeepEscrowsUncertain();
    // The device never said what became of the last one, and never will now.
    EscrowUnreported();
    m_lateEscrow = TEscrowNote();
    const qint32 amount = qint32(nominal) * 100;
    const bool payment = m_status == ksBilling && m_paymentOpen;
    const qint32 userId = payment ? m_paymentUserId : m_userAuthorized ? m_userId : m_lastUserId;
    const qint32 id = m_notes->Escrow(userId, amount, payment ? m_paymentKey : 0);
    if (payment && m_paymentKey == 0)
        m_paymentKey = id;
    m_escrow = {id, amount, userId, payment ? m_paymentSerial : -1};
    m_escrowTimer->start(m_escrowReportMs);
}

void TKioskOffice::BillStacked(quint16 nominal)
{
    if (m_billAcceptor && m_billAcceptor->InStartCheck()) {
        LeftoverStacked(nominal);
        return;
    }
    TEscrowNote note = std::exchange(m_escrow, {});
    m_escrowTimer->stop();
    const qint32 reported = qint32(nominal) * 100;
    if (note.Id == 0 && IsLateReport(reported)) {
        BillStackedLate(reported);
        return;
    }
    const qint32 amount = reported != 0 ? reported : note.Amount;
    if (note.Id != 0 && reported != 0 && reported != note.Amount)
        Post(QStringLiteral("Купюра #%1: в escrow %2, принята %3").arg(note.Id).arg(note.Amount / 100).arg(nominal));
    // A note joins the payment it was escrowed in, if that payment is still
    // open; a note nobody announced joins whatever payment is open.
    const bool open = m_status == ksBilling && m_paymentOpen;
    const bool inPayment = open && (note.Id == 0 || note.Payment == m_paymentSerial);
    qint32 userId = note.UserId;
    if (note.Id == 0)
        userId = inPayment ? m_paymentUserId : m_userAuthorized ? m_userId : m_lastUserId;
    const int state = inPayment ? int(bosHeld) : userId > 0 ? int(bosOpen) : int(bosUnclaimed);
    qint32 id = note.Id;
    try {
        if (id != 0) {
            m_notes->Stacked(id, state, amount);
        } else {
            id = m_notes->Insert(userId, amount, state, inPayment ? m_paymentKey : 0);
            if (inPayment && m_paymentKey == 0)
                m_paymentKey = id;
        }
    } catch (const std::exception &e) {
        // Counted all the same: an escrow row is folded into the payment's
        // order like a held one, and any sum without a row gets one then.
        LogException(e);
        Post(QStringLiteral("Купюра %1 руб. принята, но ее запись не обновлена (запись #%2)").arg(nominal).arg(id));
    }
    if (inPayment) {
        m_paymentSum += amount;
        if (id != 0)
            m_paymentNotes << id;
    } else if (userId > 0 && userId == m_userId && m_userAuthorized) {
        Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, user %s (#%d)"), {amount / 100, m_login, userId}));
    } else if (userId > 0) {
        Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, user #%d logout %s"),
                        {amount / 100, userId, m_logoutTime.time().toString(QStringLiteral("HH:mm:ss"))}));
    } else {
        Post(FormatText(QStringLiteral("Unexpected bill: sum %d rub, no authorized or recently logout user"),
                        {amount / 100}));
    }
    // The device is still waiting for its acknowledgement: the rest of the
    // work, which talks to the device and the server, comes after it.
    QMetaObject::invokeMethod(
        this,
        [this, id, amount, inPayment, state] {
            try {
                AfterBillStacked(id, amount, inPayment, state);
            } catch (const std::exception &e) {
                LogException(e);
            }
        },
        Qt::QueuedConnection);
}

bool TKioskOffice::IsLateReport(qint32 reported) const
{
    return m_lateEscrow.Id != 0 && (reported == 0 || reported == m_lateEscrow.Amount);
}

void TKioskOffice::BillStackedLate(qint32 reported)
{
    const TEscrowNote note = std::exchange(m_lateEscrow, {});
    const qint32 amount = reported != 0 ? reported : note.Amount;
    const bool inPayment = m_status == ksBilling && m_paymentOpen && note.Payment == m_paymentSerial;
    const int state = inPayment ? int(bosHeld) : note.UserId > 0 ? int(bosOpen) : int(bosUnclaimed);
    bool stored = false;
    try {
        stored = m_notes->StackedLate(note.Id, state, amount, inPayment && m_paymentKey != note.Id ? m_paymentKey : 0);
    } catch (const std::exception &e) {
        // Its uncertain row stays for the operator: counted by nobody else.
        LogException(e);
        Post(QStringLiteral("Купюра #%1 (%2 руб.) принята с опозданием, но ее запись осталась неопределенной")
                 .arg(note.Id)
                 .arg(amount / 100));
        return;
    }
    if (!stored) {
        Post(QStringLiteral("Купюра #%1 (%2 руб.) принята с опозданием; оператор уже учел ее").arg(note.Id).arg(amount / 100));
        return;
    }
    Post(QStringLiteral("Купюра #%1 (%2 руб., UserID %3) принята с опозданием")
             .arg(note.Id)
             .arg(amount / 100)
             .arg(note.UserId));
    if (inPayment) {
        m_paymentSum += amount;
        m_paymentNotes << note.Id;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id = note.Id, amount, inPayment, state] {
            try {
                AfterBillStacked(id, amount, inPayment, state);
            } catch (const std::exception &e) {
                LogException(e);
            }
        },
        Qt::QueuedConnection);
}

void TKioskOffice::AfterBillStacked(qint32 id, qint32 amount, bool inPayment, int state)
{
    if (!inPayment) {
        if (m_billAcceptor)
            m_billAcceptor->SetEnabled(false);
        if (state == bosOpen && id != 0) {
            Post(QStringLiteral("формируем ордер-оплату, сумма: %1").arg(amount / 100));
            if (m_ioManager->Connected())
                SendBillOrder(m_notes->Get(id));
            if (OnBillOrder)
                OnBillOrder(m_dataBase->GetBillOrder(id));
        } else if (state == bosUnclaimed) {
            Post(QStringLiteral("Купюра без владельца сохранена: запись #%1, сумма %2").arg(id).arg(amount / 100));
        }
    }
    if (m_billAcceptor && m_options->ServerOptions.BankLimit <= 0)
        m_billAcceptor->SetEnabled(false);
    if (OnBillAccepted)
        OnBillAccepted(amount);
}

void TKioskOffice::BillReturned(quint16 nominal)
{
    if (m_billAcceptor && m_billAcceptor->InStartCheck()) {
        if (m_leftoverEscrows.isEmpty())
            return;
        const qint32 id = m_leftoverEscrows.takeLast();
        m_notes->Returned(id);
        Post(QStringLiteral("Купюра #%1, бывшая в escrow до перезапуска, возвращена").arg(id));
        return;
    }
    if (m_escrow.Id == 0) {
        if (IsLateReport(qint32(nominal) * 100)) {
            const TEscrowNote note = std::exchange(m_lateEscrow, {});
            Post(m_notes->ReturnedLate(note.Id)
                     ? QStringLiteral("Купюра #%1 (%2 руб.) возвращена с опозданием").arg(note.Id).arg(note.Amount / 100)
                     : QStringLiteral("Купюра #%1 (%2 руб.) возвращена с опозданием, но оператор уже учел ее")
                           .arg(note.Id)
                           .arg(note.Amount / 100));
        }
        return;
    }
    m_escrowTimer->stop();
    m_notes->Returned(m_escrow.Id);
    Post(QStringLiteral("Купюра #%1 (%2 руб.) возвращена").arg(m_escrow.Id).arg(nominal != 0 ? int(nominal) : m_escrow.Amount / 100));
    m_escrow = TEscrowNote();
}

void TKioskOffice::LeftoverStacked(quint16 nominal)
{
    if (m_leftoverEscrows.isEmpty()) {
        // Stored before the stop; only the device's acknowledgement was lost.
        Post(QStringLiteral("Купюра %1 руб., о которой сообщил купюроприемник при запуске, уже учтена").arg(nominal));
        return;
    }
    const qint32 id = m_leftoverEscrows.takeLast();
    const TLocalBillOrder note = m_notes->Get(id);
    const qint32 amount = nominal != 0 ? qint32(nominal) * 100 : note.Summ;
    const int state = note.UserID > 0 ? int(bosOpen) : int(bosUnclaimed);
    m_notes->Stacked(id, state, amount);
    Post(QStringLiteral("Купюра #%1 (%2 руб., UserID %3), бывшая в escrow до перезапуска, принята")
             .arg(id)
             .arg(amount / 100)
             .arg(note.UserID));
    if (state != bosOpen)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            try {
                if (m_ioManager->Connected())
                    SendBillOrder(m_notes->Get(id));
                if (OnBillOrder)
                    OnBillOrder(m_dataBase->GetBillOrder(id));
            } catch (const std::exception &e) {
                LogException(e);
            }
        },
        Qt::QueuedConnection);
}

void TKioskOffice::EscrowUnreported()
{
    m_escrowTimer->stop();
    if (m_escrow.Id == 0)
        return;
    const TEscrowNote note = std::exchange(m_escrow, {});
    // The device may still tell, as long as it takes no other note.
    m_lateEscrow = note;
    m_notes->MarkUncertain(note.Id);
    Post(QStringLiteral("Купюра #%1 (%2 руб., UserID %3) не была ни принята, ни возвращена; ждет проверки оператором")
             .arg(note.Id)
             .arg(note.Amount / 100)
             .arg(note.UserId));
}

void TKioskOffice::KeepEscrowsUncertain()
{
    const QList<qint32> ids = std::exchange(m_leftoverEscrows, {});
    for (const qint32 id : ids) {
        m_notes->MarkUncertain(id);
        const TLocalBillOrder note = m_notes->Get(id);
        Post(QStringLiteral("Купюра #%1 (%2 руб., UserID %3): неизвестно, в кассете ли она; ждет проверки оператором")
                 .arg(id)
                 .arg(note.Summ / 100)
                 .arg(note.UserID));
    }
}

qint32 TKioskOffice::SettlePayment()
{
    const qint32 amount = m_paymentSum;
    const qint32 userId = m_paymentUserId > 0 || !m_paymentNotes.isEmpty() ? m_paymentUserId : m_userId;
    if (userId < 0)
        throw ERangeError(QStringLiteral("User id %1 out of range").arg(userId));
    Post(QStringLiteral("формируем ордер-оплату, сумма: %1").arg(amount / 100));
    // A failure leaves the sum counted and the notes' rows in place (they
    // become an order at the next start at the latest): nothing is lost.
    QList<qint32> made;
    qint64 stored = 0;
    if (!m_paymentNotes.isEmpty()) {
        const TLocalBillOrder order = m_notes->Fold(m_paymentNotes);
        made << order.ID;
        stored = order.Summ;
    }
    // Notes whose rows could not be written at all are counted here.
    if (amount > stored)
        made << m_dataBase->CreateBillOrder(userId, qint32(amount - stored)).ID;
    else if (amount < stored)
        Post(QStringLiteral("Сумма платежа %1, в записях %2").arg(amount / 100).arg(stored / 100));
    m_paymentSum = 0;
    m_paymentKey = 0;
    m_paymentNotes.clear();
    for (const qint32 id : made) {
        if (m_ioManager->Connected())
            SendBillOrder(m_dataBase->GetBillOrder(id));
        if (OnBillOrder)
            OnBillOrder(m_dataBase->GetBillOrder(id));
    }
    return made.isEmpty() ? 0 : made.first();
}

void TKioskOffice::CreateBillOrder(qint32 amount, qint32 userId)
{
    if (userId < 0)
        throw ERangeError(QStringLiteral("User id %1 out of range").arg(userId));
    Post(QStringLiteral("формируем ордер-оплату, сумма: %1").arg(amount / 100));
    const TLocalBillOrder order = m_dataBase->CreateBillOrder(userId, amount);
    if (m_ioManager->Connected())
        SendBillOrder(order);
    if (OnBillOrder)
        OnBillOrder(m_dataBase->GetBillOrder(order.ID));
}

void TKioskOffice::SendBillOrder(const TLocalBillOrder &order)
{
    Post(QStringLiteral("Отправляем ордер #%1").arg(order.ID));
    TBillOrderRequest request;
    request.ID = order.ID;
    request.UserId = order.UserID;
    request.Summ = order.Summ;
    m_ioManager->SendBillOrder(request);
}

void TKioskOffice::BankBalance(qint64 balance)
{
    m_options->ServerOptions.BankLimit = balance - qint64(quint32(m_options->DBOptions.BankLimitTresh));
}

void TKioskOffice::ReleaseHeldNotes()
{
    // This runs before the link is connected, so the orders are only logged here and sent later.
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
    for (bool found = m_dataBase->FirstBillOrder(bosOpen, order); found; found = m_dataBase->NextBillOrder(order)) {
        Post(QStringLiteral("Найден открытый bill-ордер: UserID %1, Summ %2").arg(order.UserID).arg(order.Summ));
        SendBillOrder(order);
        ++handled;
    }
    handled += ResendPayoutsAndCollections();
    if (handled > 0)
        Post(QStringLiteral("Обработано %1 ордера(ов)").arg(handled));
}
