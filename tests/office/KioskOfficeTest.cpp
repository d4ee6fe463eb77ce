// The office's own rules: server replies it decodes, the service login, the
// refusals of a payment, a terminal without an identity and the devices
// that cannot be made.
#include "DataBaseMan.h"
#include "DispenserUnit.h"
#include "EventWait.h"
#include "IOManage.h"
#include "KioskOfficeProbe.h"
#include "OfficeAnswers.h"
#include "OfficeFixture.h"
#include "PuloonSimulator.h"
#include "ServerEvents.h"
#include "ServerCfg.h"
#include "ServerPackets.h"
#include "SqlConnection.h"
#include "TextCodec.h"

#include <QFile>

namespace {

// One call of the office's OnServerEvent, kept in call order, so a test can check afterwards what
// was passed on and how often.
struct Event {
    quint8 code;
    quint8 success;
    QString text;
};

class OfficeRules : public OfficeTest {
protected:
    /// An office without devices and without a link.
    void StartBare(const QString &forceMac = kTerminal)
    {
        WriteIni(0, forceMac);
        StartOffice();
        office->OnServerEvent = [this](quint8 c, quint8 s, const QString &t) { events.append({c, s, t}); };
    }
    /// The INI file: this test's server and terminal, then the given Options and Ports lines.
    void WriteOptions(const QString &options, const QString &ports)
    {
        QFile ini(Place().IniFile);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(TextCodec::ToAnsi(QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n[Options]\r\nForceMac=%2\r\n"
                                                   "%3\r\n[Ports]\r\n%4\r\n")
                                        .arg(server.Port())
                                        .arg(kTerminal)
                                        .arg(options, ports)));
    }
    QList<Event> events;
};

TEST_F(OfficeRules, PlayerLoginReplyWithoutAPositiveIdIsNotALogin)
{
    StartBare();
    struct Case {
        qint32 id;
        bool authorized;
        qint32 userId, lastUserId, balance;
    } cases[] = {
        {7, true, 7, 7, 4200},
        {0, false, 0, 0, 123},
        {-5, false, 0, 0, 123},
    };
    for (const Case &c : cases) {
        TKioskOfficeProbe::SetBalance(*office, 123);
        TKioskOfficeProbe::SetLastUserId(*office, 99);
        events.clear();
        office->DoServerEvent(EventCodes::UserLogin, c.id > 0,
                              ServerPackets::RawText(LoginReply(c.id, 4200, QStringLiteral("player7"))));
        EXPECT_EQ(office->UserAuthorized(), c.authorized) << c.id;
        EXPECT_EQ(office->UserId(), c.userId) << c.id;
        EXPECT_EQ(office->LastUserId(), c.lastUserId) << c.id;
        EXPECT_EQ(office->Balance(), c.balance) << c.id;
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].text, QStringLiteral("player7")) << "the screens get the login text";
    }
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Пользователь: player7")));
}

TEST_F(OfficeRules, ChargeReplySetsTheBalanceOnlyForTheLoggedInPlayer)
{
    StartBare();
    office->DoServerEvent(EventCodes::UserLogin, 1, ServerPackets::RawText(LoginReply(kPlayerId, 100, "player7")));
    const auto charge = [](quint8 success, qint32 userId, qint32 balance) {
        TPacketWriter w(PacketSizes::ChargeReply);
        w.U8(0, success);
        w.I32(4, userId);
        w.I32(16, balance);
        return ServerPackets::RawText(w.Body());
    };
    struct Case {
        quint8 success;
        qint32 userId, balance, expected;
    } cases[] = {{1, kPlayerId, 40, 40}, {0, kPlayerId, 30, 40}, {1, 99, 20, 40}};
    for (const Case &c : cases) {
        office->DoServerEvent(EventCodes::Charge, c.success, charge(c.success, c.userId, c.balance));
        EXPECT_EQ(office->Balance(), c.expected) << int(c.success) << " " << c.userId;
    }
    EXPECT_FALSE(office->ChargeService(41)) << "more than the balance";
    office->DoServerEvent(EventCodes::ServerMessage, 1, QStringLiteral("Профилактика в 03:00"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Профилактика в 03:00")));
    EXPECT_EQ(events.size(), 5) << "every event is passed on";
}

TEST_F(OfficeRules, BillOrderReplyConfirmsOrKeepsTheOrderByItsSignedCode)
{
    StartBare();
    office->DoServerEvent(EventCodes::UserLogin, 1, ServerPackets::RawText(LoginReply(kPlayerId, 100, "player7")));
    struct Case {
        qint8 code;
        int state;
        QString line; ///< "" when the order is confirmed
    } cases[] = {
        {1, bosConfirmed, {}},
        {5, bosConfirmed, "ошибка: 5"},
        {0, bosOpen, "ошибка: 0"},
        {qint8(200), bosOpen, "ошибка: -56"},
    };
    for (const Case &c : cases) {
        const TLocalBillOrder order = office->DataBase()->CreateBillOrder(kPlayerId, 10000);
        office->DoServerEvent(EventCodes::BillOrder, c.code == 1,
                              ServerPackets::RawText(BillOrderReply(c.code, order.ID, 500 + order.ID, kPlayerId, 7700)));
        const TLocalBillOrder stored = office->DataBase()->GetBillOrder(order.ID);
        EXPECT_EQ(stored.State, c.state) << int(c.code);
        EXPECT_EQ(stored.GlobalOrderID, 500 + order.ID) << int(c.code);
        EXPECT_EQ(office->Balance(), 7700);
        TKioskOfficeProbe::SetBalance(*office, 100);
        const QString expected = c.line.isEmpty()
                                     ? QStringLiteral("Подтверждаем ордер #%1").arg(order.ID)
                                     : QStringLiteral("Ошибка при проведении ордера. Ордер #%1, %2").arg(order.ID).arg(c.line);
        EXPECT_TRUE(LogLines().contains(expected)) << expected.toStdString();
    }
    // A reply of the wrong size changes nothing and says so.
    const TLocalBillOrder order = office->DataBase()->CreateBillOrder(kPlayerId, 10000);
    office->DoServerEvent(EventCodes::BillOrder, 1,
                          ServerPackets::RawText(BillOrderReply(1, order.ID, 1, kPlayerId, 9).left(12)));
    EXPECT_EQ(office->DataBase()->GetBillOrder(order.ID).State, bosOpen);
    EXPECT_EQ(office->Balance(), 100);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Неверный ответ сервера на ордер-оплату (12 байт)")));
    EXPECT_EQ(office->Status(), ksOffline);
}

TEST_F(OfficeRules, ServiceLoginAndItsChanges)
{
    StartBare();
    const QString login = QStringLiteral("systemlogin");
    const QString password = QStringLiteral("q7wm2kd93x");
    EXPECT_TRUE(office->CheckSystemLogin(login));
    EXPECT_FALSE(office->CheckSystemLogin(QStringLiteral("SystemLogin")));
    EXPECT_TRUE(office->CheckSystemCredentials(QStringLiteral("SYSTEMLOGIN"), password));
    EXPECT_FALSE(office->CheckSystemCredentials(login, password.toUpper()));

    struct Change {
        QString oldPassword, newPassword;
        qint32 result;
        QString accepted; ///< the password that works afterwards
    } changes[] = {
        {"wrong", "abc", -1, password},
        {password, QString(21, u'x'), -3, password},
        {password, QString(20, u'y'), 0, QString(20, u'y')},
    };
    for (const Change &c : changes) {
        EXPECT_EQ(office->ChangeSystemPassword(c.oldPassword, c.newPassword), c.result) << c.newPassword.toStdString();
        EXPECT_TRUE(office->CheckSystemCredentials(login, c.accepted));
    }
    EXPECT_FALSE(office->CheckSystemCredentials(login, password));

    EXPECT_EQ(office->ChangeSystemLogin(QStringLiteral("SYSTEMLOGIN"), QStringLiteral("op")), -1);
    EXPECT_EQ(office->ChangeSystemLogin(login, QString(21, u'o')), -3);
    EXPECT_EQ(office->ChangeSystemLogin(login, QStringLiteral("operator")), 0);
    EXPECT_TRUE(office->CheckSystemCredentials(QStringLiteral("Operator"), QString(20, u'y')));
    EXPECT_FALSE(office->CheckSystemLogin(login));

    // A row that cannot be written: the change is refused and memory holds the stored row again.
    TSqlConnection sql;
    sql.Open();
    sql.SelectDatabase(QStringLiteral("kiosk"));
    sql.Exec(QStringLiteral("CREATE TRIGGER `option_frozen` BEFORE UPDATE ON `option` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'frozen'"));
    EXPECT_EQ(office->ChangeSystemPassword(QString(20, u'y'), QStringLiteral("other")), -2);
    TKioskDBOptions stored;
    office->DataBase()->ReadOptions(stored);
    EXPECT_EQ(office->Options()->DBOptions.SystemPassword, stored.SystemPassword);
    EXPECT_TRUE(office->CheckSystemCredentials(QStringLiteral("operator"), QString(20, u'y')));
    EXPECT_EQ(office->ChangeSystemLogin(QStringLiteral("operator"), QStringLiteral("other")), -2);
    EXPECT_EQ(office->Options()->DBOptions.SystemLogin, QStringLiteral("operator"));
}

TEST_F(OfficeRules, TerminalWithoutAnIdentityNeverConnects)
{
    plat.macs.clear();
    StartBare(QString());
    QStringList modal;
    office->OnModalMessage = [&](const QString &text) { modal << text; };
    EXPECT_EQ(office->TerminalId(), TKioskOffice::NoMac);

    office->Connect();
    EXPECT_EQ(modal, QStringList{QStringLiteral("Не удается определить MAC-адрес устройства")});
    office->AuthorizeTerminal();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[0].success, 0);
    EXPECT_EQ(events[0].text, TKioskOffice::NoMac);
    EXPECT_EQ(office->StateText(), TKioskOffice::NoMac);
    EXPECT_EQ(office->SelfRegister(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")), 1);
    PumpFor(200);
    EXPECT_EQ(server.MainConnections(), 0);
    EXPECT_EQ(office->Status(), ksOffline);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(office->ChargeWebTime(10)) << "web time is free while the tariff is 0";
}

TEST_F(OfficeRules, PaymentOpensOnlyForAnIdlePlayerWithinTheBankLimit)
{
    BringUp();
    const auto refused = [&](const QString &line) {
        const TKioskStatus before = office->Status();
        EXPECT_EQ(office->OpenPayment(), 0);
        EXPECT_EQ(office->Status(), before);
        EXPECT_TRUE(LogLines().contains(line)) << line.toStdString();
    };
    refused(QStringLiteral("Купюроприемник не может быть включен, так как нет авторизованных пользователей"));
    PlayerIn();
    TKioskOfficeProbe::Options(*office).DBOptions.BankLimitTresh = 3000;
    office->BankBalance(3000);
    refused(QStringLiteral("Купюроприменик не может быть включен, так как банк-лимит достиг заданного предела "
                           "(bl:3000, lim:0, tresh:3000)"));
    office->BankBalance(1'000'000);
    ASSERT_EQ(office->OpenPayment(), 1);
    refused(QStringLiteral("Купюропиемник не может быть включен в этом состоянии (ksBilling)"));
    ASSERT_EQ(office->ClosePayment(), 0);
    EXPECT_EQ(office->Status(), ksIdle) << "a payment without money ends at once";
    EXPECT_TRUE(orders.isEmpty());

    // A second hello on a logged-in terminal logs nothing in again.
    int connected = 0;
    office->OnConnected = [&](TKioskOffice *) { ++connected; };
    const qsizetype logins = server.OfType(1).size();
    office->DoServerEvent(EventCodes::Hello, 1, QString());
    PumpFor(200);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(server.OfType(1).size(), logins);
}


TEST_F(OfficeRules, SelfRegistrationSendsTheTerminalsRecordAndLogsInOnTheAnswer)
{
    StartBare();
    server.Login.Result = 0; // not registered yet
    server.Login.Text = QStringLiteral("unknown terminal");
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !server.OfType(1).isEmpty() && office->StateText() != QStringLiteral("нет связи с сервером"); }, 8000));
    EXPECT_EQ(office->Status(), ksOffline);

    server.Login.Result = 1;
    TPacketWriter answer(PacketSizes::SelfRegisterReplyMin);
    answer.U8(0, 1);
    answer.I32(202, -1);
    OfficeAnswers::Answer(server, PacketTypes::SelfRegister, answer.Body());
    EXPECT_EQ(office->SelfRegister(QStringLiteral("owner"), QStringLiteral("pw"), QStringLiteral("Hall 3, left")), 0);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 8000)) << "the answer logs the terminal in";

    const auto sent = OfficeAnswers::Sent(server, PacketTypes::SelfRegister, 0);
    ASSERT_EQ(sent.size(), 1);
    const QByteArray record = sent[0].Body.mid(PacketSizes::LoginBlock);
    ASSERT_EQ(record.size(), 441);
    const TPacketReader r(record);
    EXPECT_EQ(r.ShortString(5, 45), kTerminal);
    EXPECT_EQ(r.U8(246), 5);
    EXPECT_EQ(record.mid(247, 7), QByteArray::fromHex("C2000078010000"));
    EXPECT_EQ(r.ShortString(255, 100), QStringLiteral("Hall 3, left"));
    EXPECT_EQ(TPacketReader(sent[0].Body).ShortString(0, 45), QStringLiteral("owner"));
}

TEST_F(OfficeRules, TerminalRecordSetsTheBankLimitAndPlayerRecordTheBalance)
{
    StartBare();
    TKioskOfficeProbe::Options(*office).DBOptions.BankLimitTresh = -1; // taken as the unsigned 4294967295
    office->DoServerEvent(EventCodes::UserLogin, 1, ServerPackets::RawText(LoginReply(kPlayerId, 100, "player7")));
    const auto reply = [](quint8 success, qint64 bank, const QString &text, QList<TUserInfo> users) {
        TUserInfoReply r;
        r.Head.Success = success;
        r.Head.BankBalance = bank;
        r.Head.Text = text;
        r.Users = users;
        return r;
    };
    TUserInfo own;
    own.Login = kTerminal;
    own.Text = QStringLiteral("Терминал 17");
    TUserInfo player;
    player.UserId = kPlayerId;
    player.Balance = 8800;
    TUserInfo stranger;
    stranger.UserId = 99;
    stranger.Balance = 1;

    office->UserInfo(reply(1, 5'000'000'000, "ok", {own}));
    EXPECT_EQ(office->StateText(), QStringLiteral("Терминал 17"));
    EXPECT_EQ(office->Options()->ServerOptions.BankLimit, 5'000'000'000 - 4294967295LL);
    office->UserInfo(reply(1, 0, "player", {player}));
    EXPECT_EQ(office->Balance(), 8800);
    office->UserInfo(reply(1, 0, "someone else", {stranger}));
    EXPECT_EQ(office->Balance(), 8800);
    EXPECT_EQ(office->StateText(), QStringLiteral("someone else"));
    office->UserInfo(reply(0, 0, "no", {own}));
    EXPECT_EQ(office->StateText(), QStringLiteral("не зарегистрирован"));
    office->BankBalance(4294967295LL + 700);
    EXPECT_EQ(office->Options()->ServerOptions.BankLimit, 700);
}


TEST_F(OfficeRules, DevicesThatCannotBeMadeAreAbsentAndTheOfficeGoesOn)
{
    TPuloonSimulator dispenser(TPuloonSimulator::Model::LCDM2000);
    struct Case {
        QString options;
        bool acceptor, dispenserMade;
        QStringList lines;
    } cases[] = {
        {"BillCom=0\r\nDispCom=0", false, false,
         {"Не задан com-порт для купюроприемника", "Не задан com-порт диспенсера"}},
        {"BillValidator=nosuch\r\nBillCom=3\r\nDispenser=\r\nDispCom=4", false, false,
         {"Инициализируем купюроприемник nosuch (порт 3)",
          "Ошибка при инициализации купюроприемника EKioskOffice - Указанный купюроприемник не поддерживается",
          "Не задан тип диспенсера"}},
        {"BillCom=0\r\nDispenser=nosuch\r\nDispCom=4", false, false,
         {"Инициализируем диспенсер NOSUCH (порт 4)", "Указанный диспенсер не поддерживается",
          "Инициализация диспенсера успешно завершена"}},
        {"BillCom=3\r\nDispenser= lcdm2000 \r\nDispCom=4\r\nDispShortAnswer=1", true, true,
         {"Инициализация купюроприемника успешно завершена", "Инициализируем диспенсер LCDM2000 (порт 4)",
          "Стартовый сброс диспенсера", "Инициализация диспенсера успешно завершена"}},
    };
    for (const Case &c : cases) {
        WriteOptions(c.options, QStringLiteral("COM3=%1\r\nCOM4=%2").arg(sim.PortName(), dispenser.PortPath()));
        StartOffice();
        EXPECT_EQ(office->BillAcceptor() != nullptr, c.acceptor) << c.options.toStdString();
        EXPECT_EQ(office->Dispenser() != nullptr, c.dispenserMade) << c.options.toStdString();
        if (auto *puloon = dynamic_cast<TDispenser *>(office->Dispenser())) {
            EXPECT_TRUE(puloon->ShortAnswer);
        }
        const QStringList lines = LogLines();
        for (const QString &line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        office.reset();
    }
}

} // namespace

namespace {

TEST_F(OfficeRules, ValidatorWhosePortDoesNotOpenIsNeverReportedInitialised)
{
    // A plain file named as the validator's port, for the validator on the
    // main thread's port and for those on a serial thread of their own.
    const QString plain = dir.filePath(QStringLiteral("not-a-port"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString validator : {QString(), QStringLiteral("BillValidator=NV200\r\n"),
                                    QStringLiteral("BillValidator=MD100\r\nBillCountryCode=RU\r\n")}) {
        SCOPED_TRACE(validator.toStdString());
        WriteOptions(validator + QStringLiteral("BillCom=5\r\nDispCom=0"), QStringLiteral("COM5=") + plain);
        const qsizetype logged = LogLines().size();
        StartOffice();

        ASSERT_NE(office->BillAcceptor(), nullptr);
        const QString status = office->BillAcceptor()->GetStatusText();
        if (validator.isEmpty()) {
            EXPECT_TRUE(status.startsWith(QStringLiteral("Port not open: ") + plain)) << status.toStdString();
        }
        const QStringList lines = LogLines().mid(logged);
        EXPECT_FALSE(lines.contains(QStringLiteral("Инициализация купюроприемника успешно завершена")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Купюроприемник не инициализирован: порт 5 не открыт (%1)").arg(status)))
            << lines.join('\n').toStdString();
        // Nothing can be taken in through it.
        office->BillAcceptor()->SetEnabled(true);
        EXPECT_FALSE(office->BillAcceptor()->GetEnabled());
        office.reset();
    }
}

} // namespace
