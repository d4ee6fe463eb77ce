#pragma once
// A player account on the test back-office server: answers the player and
// money requests the way a server keeps a balance, so a kiosk can be run
// through login, bill orders, pay orders, charges and PIN payouts. Replies
// are laid out here from the protocol's tables, not with the kiosk's own code.
#include "TestOfficeServer.h"

#include <QMap>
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
        /// Not empty: the terminal's own record (request 17) names this terminal,
        /// so the kiosk learns its bank limit from it.
        QString TerminalId;
        /// What each bill order credited and each pay result debited, by the
        /// kiosk's order number: an order is booked once, a repeat is answered
        /// again and only counted.
        QMap<qint32, qint32> Credited;
        QMap<qint32, qint32> Debited;
        int Repeats = 0;
    };

    /// Installs the answers on Server; they stay while the bank lives.
    explicit TTestPlayerBank(TTestOfficeServer &server);
    ~TTestPlayerBank();

    Account &State() { return *m_account; }
    /// Global order ids are handed out from here on.
    qint32 NextGlobalId = 9001;

private:
    TTestOfficeServer &m_server;
    std::shared_ptr<Account> m_account;
};
