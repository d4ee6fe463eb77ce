#pragma once
// Player accounts on the test back-office server: answers the player and
// money requests the way a server keeps balances, so a kiosk can be run
// through login, bill orders, pay orders, charges and PIN payouts. Replies
// are laid out here from the protocol's tables, not with the kiosk's own code.
// A request names its player by user id; one whose id no account has goes to
// the player who logged in last (the first account before any login), so a
// bank of one account answers whatever id the kiosk sends.
#include "TestOfficeServer.h"

#include <QList>
#include <QString>

#include <deque>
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

    /// Installs the answers on Server for one account of the defaults; they stay while the bank lives.
    explicit TTestPlayerBank(TTestOfficeServer &server);
    /// The same for these accounts (one of the defaults when the list is empty).
    TTestPlayerBank(TTestOfficeServer &server, const QList<Account> &accounts);
    ~TTestPlayerBank();

    /// The first account.
    Account &State() { return m_book->Accounts.front(); }
    int Count() const { return int(m_book->Accounts.size()); }
    Account &At(int index) { return m_book->Accounts.at(size_t(index)); }
    /// The account of Login (compared as the server compares it, exactly); null when there is none.
    Account *Find(const QString &login);
    /// The player logged in on the session now; null after a logout or before any login.
    Account *LoggedIn();
    /// Not empty: the terminal's record request is answered with the terminal's own
    /// record under this id, the way the server answers a kiosk; empty: with the
    /// record of the session's player (the first account before any login).
    void SetTerminalId(const QString &terminalId) { m_book->TerminalId = terminalId; }

    /// Global order ids are handed out from here on.
    qint32 NextGlobalId = 9001;
    /// Bodies of the registration requests received.
    QList<QByteArray> Registrations;

private:
    struct Book {
        std::deque<Account> Accounts; ///< a deque keeps references valid as accounts are added
        size_t Current = 0;           ///< the player of requests whose id no account has
        bool LoggedIn = false;
        QString TerminalId;
        Account *ById(qint32 userId);
    };
    void Install();

    TTestOfficeServer &m_server;
    std::shared_ptr<Book> m_book;
};
