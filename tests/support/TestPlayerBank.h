#pragma once
// A player account on the test back-office server: answers the player and
// money requests the way a server keeps a balance, so a kiosk can be run
// through login, bill orders, pay orders, charges and PIN payouts. Replies
// are laid out here from the protocol's tables, not with the kiosk's own code.
#include "TestOfficeServer.h"

#include <QList>
#include <QString>

#include <memory>

class TTestPlayerBank {
public:
    struct Account {
        QString Login = QStringLiteral("alice");
        QString Password = QStringLiteral("secret");
        qint32 UserId = 42;
        qint32 Balance = 100000;
        /// The bank balance of the terminal.
        qint64 BankBalance = 5000000;
        bool AutoLogout = false;
        /// Not empty: every pay order is denied with this text.
        QString DenyPayText;
        qint64 Pin = 123456789012;
        /// Not empty: the terminal record (request 17) is the terminal's own,
        /// with this id as its login, as a server sends it after the terminal login.
        QString TerminalId;
        /// Registration (request 31): success and the text sent back.
        bool RegisterOk = true;
        QString RegisterText = QStringLiteral("registered");
        /// PIN code request (23): success, the text and the new PIN code.
        bool PinCodeOk = true;
        QString PinCodeText;
        QString NewPinCode = QStringLiteral("8800555");
        /// After the balance answer the server checks the terminal on its own
        /// and sends its group reply (type 84): passed, refused, or never.
        enum class TCheck { Pass, Refuse, Never };
        TCheck BalanceCheck = TCheck::Pass;
        QString CheckRefusalText = QStringLiteral("check failed");
    };

    /// Installs the answers on Server; they stay while the bank lives.
    explicit TTestPlayerBank(TTestOfficeServer &server);
    ~TTestPlayerBank();

    Account &State() { return *m_account; }
    /// Global order ids are handed out from here on.
    qint32 NextGlobalId = 9001;
    /// Bodies of the registration requests received.
    QList<QByteArray> Registrations;

private:
    TTestOfficeServer &m_server;
    std::shared_ptr<Account> m_account;
};
