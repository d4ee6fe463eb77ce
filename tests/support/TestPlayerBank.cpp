/*
 * Answers a kiosk's player and money requests from balances kept in memory. The constructors fill
 * a shared Book of accounts and Install hangs one handler per request type on the office server;
 * each handler reads little-endian fields at fixed offsets, changes the Book and fills a zeroed
 * reply body. Request 54 picks the session's player and 74 ends the session, and the other
 * handlers find their account through that state or by user id. The destructor takes the handlers
 * off again, so the server has to outlive the bank.
 */
#include "TestPlayerBank.h"

#include "TextCodec.h"

#include <QCryptographicHash>

namespace {

// Reads four bytes, lowest first: 29 23 00 00 (hex) gives 0x2329 = 9001. The step through quint8
// keeps a byte above 7F from being sign-extended over the higher ones. There is no bounds check;
// callers rely on the body length having been compared first.
qint32 I32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return qint32(v);
}

void PutI32(QByteArray &b, int at, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(quint32(v) >> (8 * i));
}

void PutI64(QByteArray &b, int at, qint64 v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char(quint64(v) >> (8 * i));
}

// Replaces as many bytes as it writes, so the body's length and the later offsets stay put as long
// as the field ends inside the body.
void PutText(QByteArray &b, int at, const QString &text, int maxLen)
{
    const QByteArray field = TextCodec::ToShortString(text, maxLen);
    b.replace(at, field.size(), field);
}

// Upper-case hex of the ANSI bytes; request 54 compares it case-sensitively with the digest the
// kiosk sent.
QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(TextCodec::ToAnsi(text), QCryptographicHash::Md5).toHex().toUpper());
}

/// Body lengths of the requests the bank answers, from the protocol's table.
qsizetype RequestSize(quint16 type)
{
    switch (type) {
    case 17: return 41;
    case 23: return 4;
    case 31: return 108;
    case 54: return 284;
    case 55: return 12;
    case 56: return 12;
    case 57: return 20;
    case 58: return 12;
    case 68: return 52;
    case 73: return 8;
    case 74: return 0;
    // No body has a negative size, so a type without an entry above never passes the length check.
    default: return -1;
    }
}

} // namespace

TTestPlayerBank::TTestPlayerBank(TTestOfficeServer &server) : TTestPlayerBank(server, {}) {}

TTestPlayerBank::TTestPlayerBank(TTestOfficeServer &server, const QList<Account> &accounts)
    : m_server(server), m_book(std::make_shared<Book>())
{
    for (const Account &a : accounts)
        m_book->Accounts.push_back(a);
    // State() and the handlers take the first account without asking, so the book must hold at
    // least one.
    if (m_book->Accounts.empty())
        m_book->Accounts.emplace_back();
    Install();
}

// Never returns null. With the single default account 42, a request naming user 7 is booked on 42.
// Current outlives a logout, so unknown ids still go to the last player then.
TTestPlayerBank::Account *TTestPlayerBank::Book::ById(qint32 userId)
{
    for (Account &a : Accounts)
        if (a.UserId == userId)
            return &a;
    return &Accounts.at(Current);
}

TTestPlayerBank::Account *TTestPlayerBank::Find(const QString &login)
{
    for (Account &a : m_book->Accounts)
        if (a.Login == login)
            return &a;
    return nullptr;
}

TTestPlayerBank::Account *TTestPlayerBank::LoggedIn()
{
    return m_book->LoggedIn ? &m_book->Accounts.at(m_book->Current) : nullptr;
}

void TTestPlayerBank::Install()
{
    TTestOfficeServer &server = m_server;
    // The handlers share ownership of the book, but those that capture this also use NextGlobalId
    // or Registrations and need the bank itself alive.
    auto book = m_book;
    // Only a request of its exact length is read; any other goes unanswered, as
    // the server would leave it, and the kiosk's request times out.
    auto answer = [&server](quint16 type, std::function<QByteArray(const QByteArray &)> reply) {
        // A request carries flag 0; the reply goes out under the same type with flag 1 and the
        // request's correlation, which ties the two together.
        server.Handlers[type] = [type, reply](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
            if (r.Flag == 0 && r.Body.size() == RequestSize(type))
                s.Send(type, reply(r.Body), r.Correlation, 1);
        };
    };
    answer(17, [book](const QByteArray &) {
        // Without a login this is account 0, not Current, which may still point at a player who
        // has logged out.
        const Account *account = &book->Accounts.at(book->LoggedIn ? book->Current : 0);
        const bool terminal = !book->TerminalId.isEmpty();
        // A 135-byte head is followed by a 441-byte record, bytes 135 to 575; offsets in the
        // record are written as 135 + n.
        QByteArray b(135 + 441, '\0');
        PutI64(b, 1, account->BankBalance);
        b[29] = 1;
        PutText(b, 30, QStringLiteral("terminal"), 100);
        PutI32(b, 131, 1);
        PutI32(b, 135 + 1, terminal ? 0 : account->UserId);
        PutText(b, 135 + 5, terminal ? book->TerminalId : account->Login, 45);
        PutI32(b, 135 + 59, terminal ? 0 : account->Balance);
        PutText(b, 135 + 255, QStringLiteral("registered"), 100);
        return b;
    });
    // Requests 23 and 31 name no player: the session's account answers them.
    answer(23, [book](const QByteArray &) {
        const Account &account = book->Accounts.at(book->LoggedIn ? book->Current : 0);
        QByteArray b(145, '\0');
        b[0] = char(account.PinCodeOk ? 1 : 0);
        PutText(b, 1, account.PinCodeText, 100);
        PutText(b, 102, account.PinCodeOk ? account.NewPinCode : QString(), 42);
        return b;
    });
    answer(31, [this, book](const QByteArray &req) {
        const Account &account = book->Accounts.at(book->LoggedIn ? book->Current : 0);
        // Recorded before the verdict, so refused registrations are kept too.
        Registrations << req;
        QByteArray b(152, '\0');
        b[0] = char(account.RegisterOk ? 1 : 0);
        PutText(b, 1, account.RegisterText, 150);
        return b;
    });
    answer(54, [book](const QByteArray &req) {
        QByteArray b(116, '\0');
        // Both slices lie inside the body, whose 284 bytes were checked before this runs.
        const QString login = TextCodec::FromShortString(QByteArrayView(req).sliced(0, 46), 45);
        const QString passwordMd5 = TextCodec::FromShortString(QByteArrayView(req).sliced(46, 33), 32);
        Account *account = nullptr;
        // The loop runs on after a match, so of two accounts with the same login and password the
        // later one becomes the player. A failed login changes neither Current nor LoggedIn.
        for (size_t i = 0; i < book->Accounts.size(); ++i)
            if (book->Accounts[i].Login == login && Md5Hex(book->Accounts[i].Password) == passwordMd5) {
                account = &book->Accounts[i];
                book->Current = i;
                book->LoggedIn = true;
            }
        b[0] = char(account ? 1 : 0);
        PutText(b, 1, account ? QStringLiteral("welcome") : QStringLiteral("wrong login or password"), 102);
        if (account) {
            PutI32(b, 104, account->UserId);
            b[108] = char(account->AutoLogout ? 1 : 0);
            PutI32(b, 112, account->Balance);
        }
        return b;
    });
    answer(55, [this, book](const QByteArray &req) {
        Account *account = book->ById(I32(req, 4));
        QByteArray b(20, '\0');
        // Credited before the reply is filled, so the reply shows the new balance: 100000 plus
        // 5000 is sent as 105000.
        account->Balance += I32(req, 8);
        b[0] = 1;
        PutI32(b, 4, I32(req, 0));
        PutI32(b, 8, NextGlobalId++);
        PutI32(b, 12, account->UserId);
        PutI32(b, 16, account->Balance);
        return b;
    });
    answer(56, [this, book](const QByteArray &req) {
        const Account *account = book->ById(I32(req, 4));
        QByteArray b(128, '\0');
        const qint32 asked = I32(req, 8);
        // Approval only compares and leaves the balance alone; 57 and 58 subtract. With 100000 on
        // the account, 100000 is allowed and 100001 denied. A denial uses up no global id, and
        // DenyPayText takes precedence over "no money".
        const bool allowed = account->DenyPayText.isEmpty() && asked <= account->Balance;
        b[0] = char(allowed ? 1 : 0);
        PutI32(b, 4, I32(req, 0));
        PutI32(b, 8, allowed ? NextGlobalId++ : 0);
        PutI32(b, 20, allowed ? asked : 0);
        PutText(b, 24, allowed ? QString() : account->DenyPayText.isEmpty() ? QStringLiteral("no money") : account->DenyPayText, 103);
        return b;
    });
    answer(57, [book](const QByteArray &req) {
        Account *account = book->ById(I32(req, 12));
        QByteArray b(24, '\0');
        account->Balance -= I32(req, 8);
        b[0] = 1;
        PutI32(b, 4, I32(req, 16));
        PutI32(b, 12, account->UserId);
        PutI32(b, 16, account->Balance);
        PutI32(b, 20, 1);
        return b;
    });
    answer(58, [book](const QByteArray &req) {
        Account *account = book->ById(I32(req, 0));
        QByteArray b(20, '\0');
        account->Balance -= I32(req, 4);
        b[0] = 1;
        PutI32(b, 4, account->UserId);
        PutI32(b, 16, account->Balance);
        return b;
    });
    answer(68, [this, book](const QByteArray &req) {
        Account *account = book->ById(I32(req, 4));
        QByteArray b(168, '\0');
        b[0] = 1;
        PutI32(b, 4, I32(req, 0));
        PutI32(b, 8, NextGlobalId++);
        PutI32(b, 12, account->UserId);
        PutI32(b, 16, account->Balance);
        PutI64(b, 24, account->Pin);
        // Cleared only after the old balance is in the reply; the other way round the payout would
        // read 0.
        account->Balance = 0;
        return b;
    });
    answer(73, [book](const QByteArray &req) {
        const Account *account = book->ById(I32(req, 0));
        QByteArray b(102, '\0');
        b[0] = 1;
        PutText(b, 1, QString::number(account->Balance), 100);
        return b;
    });
    // The check follows the balance answer: a 211-byte head (success byte,
    // short string at 1) and the count of group records (none) at 211.
    server.Handlers[73] = [book, balance = server.Handlers[73]](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        // This is a copy of the handler installed just above, so the wrapping must come after it.
        // Calling it first puts the balance reply ahead of the check.
        balance(s, r);
        // The wrapped handler does not tell whether it answered, so its test is repeated before
        // the body is read.
        if (r.Flag != 0 || r.Body.size() != RequestSize(73))
            return;
        const Account *account = book->ById(I32(r.Body, 0));
        if (account->BalanceCheck == Account::TCheck::Never)
            return;
        const bool pass = account->BalanceCheck == Account::TCheck::Pass;
        QByteArray b(211 + 4, '\0');
        b[0] = char(pass ? 1 : 0);
        PutText(b, 1, pass ? QString() : account->CheckRefusalText, 200);
        // Correlation 0, because no request asked for this packet.
        s.Send(84, b, 0, 1);
    };
    answer(74, [book](const QByteArray &) {
        // Current is kept: requests 17, 23 and 31 fall back to the first account, while an unknown
        // id still finds the last player.
        book->LoggedIn = false;
        QByteArray b(206, '\0');
        b[0] = 1;
        PutText(b, 1, QStringLiteral("bye"), 200);
        return b;
    });
}

TTestPlayerBank::~TTestPlayerBank()
{
    // Some handlers hold a pointer to this bank and must not outlive it. Whatever handler stands
    // under these types is removed, including one put there later.
    for (const quint16 type : {17, 23, 31, 54, 55, 56, 57, 58, 68, 73, 74})
        m_server.Handlers.remove(type);
}
