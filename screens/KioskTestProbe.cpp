/*
 * Answers one-line text queries about the running form with one compact JSON line each, over a
 * local socket named by an environment variable. A new client's bytes go to Serve, which cuts them
 * into lines. Each line goes to Answer, which finds widgets through Resolve and Pick or reads the
 * office and its database through the form. No query clicks, types or changes a setting. The form
 * is used through a plain pointer without a check, so it must live as long as queries can arrive.
 */
#include "KioskTestProbe.h"

#include "DataBaseMan.h"
#include "KioskFormBase.h"
#include "mainform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWebEngineView>

#include <cstdio>

namespace {

// Order states are scanned up to here, so states added later show without a change.
constexpr int kLastState = 15;
// The most bytes a client may leave waiting without a newline before Serve drops it.
constexpr qsizetype kMaxLine = 4096;

// Compact output matters: JSON escapes line breaks inside strings, so a reply holds no raw newline
// and the one Serve appends marks its end.
QString Reply(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonObject Problem(const QString &text) { return {{QStringLiteral("error"), text}}; }

QString TextOf(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    // A browser: the page's title, then its address.
    if (const auto *v = qobject_cast<const QWebEngineView *>(w))
        return v->title() + u' ' + v->url().toString();
    // Containers and other kinds of widget report an empty text rather than an error.
    return {};
}

// The position is in screen coordinates, whatever the nesting of the widget, while the size is the
// widget's own. Visible is the effective state: a control on a notebook page that is not shown
// reports false even if it was never hidden itself.
QJsonObject Describe(const QWidget *w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return {{QStringLiteral("found"), true},
            {QStringLiteral("name"), w->objectName()},
            {QStringLiteral("x"), at.x()},
            {QStringLiteral("y"), at.y()},
            {QStringLiteral("w"), w->width()},
            {QStringLiteral("h"), w->height()},
            {QStringLiteral("visible"), w->isVisible()},
            {QStringLiteral("enabled"), w->isEnabled()},
            {QStringLiteral("text"), TextOf(w)}};
}

/// Widgets named by the path, each step looked for anywhere below the one before.
QList<QWidget *> Resolve(const QString &path)
{
    // For "A/B" the search starts at all top-level windows, collects those named A and everything
    // named A below them, then everything named B below any of these. The same widget may be
    // listed twice when its ancestors match too; callers take the first fit, so that does no harm.
    QList<QWidget *> found = QApplication::topLevelWidgets();
    for (const QString &name : path.split(u'/', Qt::SkipEmptyParts)) {
        QList<QWidget *> next;
        for (QWidget *w : found) {
            // A window is not among its own children, so its name is compared here. One that has a
            // parent is left to the search below that parent.
            if (w->objectName() == name && !w->parentWidget())
                next << w;
            next << w->findChildren<QWidget *>(name);
        }
        // A step without a match empties the list, and it stays empty for the rest of the path.
        found = next;
    }
    return found;
}

/// The shown one first: several controls may share a name on different pages.
const QWidget *Pick(const QList<QWidget *> &widgets)
{
    for (const QWidget *w : widgets)
        if (w->isVisible())
            return w;
    // With no visible match a hidden one is still described, so the client can tell "there but
    // hidden" from "not there", which is null.
    return widgets.isEmpty() ? nullptr : widgets.first();
}

// Drops the shortcut marks, so "&Menu" equals "Menu". Both sides of a comparison must pass through
// here.
QString Plain(QString caption)
{
    caption.remove(u'&');
    return caption.trimmed();
}

} // namespace

// Null when the variable is unset or empty, when there is no form, or when the socket cannot be
// opened. Otherwise the caller owns the probe, and destroying it closes the socket.
std::unique_ptr<TKioskTestProbe> TKioskTestProbe::StartIfAsked(TKioskFormBase *form)
{
    const QString path = qEnvironmentVariable(SocketVariable);
    if (path.isEmpty() || !form)
        return nullptr;
    auto probe = std::make_unique<TKioskTestProbe>(form, path);
    // The constructor does not throw on a failed listen, so the outcome is asked for here.
    if (!probe->IsListening()) {
        std::fprintf(stderr, "test probe: cannot listen on %s\n", qPrintable(path));
        return nullptr;
    }
    return probe;
}

TKioskTestProbe::TKioskTestProbe(TKioskFormBase *form, const QString &socketPath)
    : m_form(form), m_server(std::make_unique<QLocalServer>())
{
    // A socket file left by a killed run of the same test would keep the probe shut.
    QFile::remove(socketPath);
    // Limits the socket to the same user; it has to be set before listen, which applies it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath))
        return;
    // Client sockets belong to the server object. Each is also released on disconnect, through
    // deleteLater because the socket is still emitting its signal then.
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] { Serve(client); });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

TKioskTestProbe::~TKioskTestProbe() = default;

bool TKioskTestProbe::IsListening() const { return m_server->isListening(); }

void TKioskTestProbe::Serve(QLocalSocket *client)
{
    // Arriving bytes need not be whole lines. After "screen\noff" the first line is answered and
    // "off" stays buffered until its newline comes; several lines in one delivery are answered in
    // order.
    while (client->canReadLine()) {
        const QString line = QString::fromUtf8(client->readLine()).trimmed();
        client->write(Answer(line).toUtf8() + '\n');
    }
    // What remains here has no newline: 4096 bytes may go on waiting, 4097 end the connection.
    if (client->bytesAvailable() > kMaxLine)
        client->disconnectFromServer();
}

// Called from a socket signal, where an exception must not escape into the event loop; those
// caught below become an error reply and the client stays connected.
QString TKioskTestProbe::Answer(const QString &line) const
{
    const qsizetype blank = line.indexOf(u' ');
    const QString command = line.left(blank < 0 ? line.size() : blank);
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    try {
        // A command with the wrong arguments, such as "widget" alone or "screen x", matches no
        // branch and ends at the unknown-command reply.
        if (command == QLatin1String("widget") && !rest.isEmpty()) {
            const QWidget *w = Pick(Resolve(rest));
            return Reply(w ? Describe(w) : QJsonObject{{QStringLiteral("found"), false}});
        }
        // The path ends at the first blank and the rest is the caption, so "button A/B Log out"
        // looks below A/B for "Log out". Only visible buttons count, and the named widget itself
        // is not compared.
        if (command == QLatin1String("button") && rest.contains(u' ')) {
            const qsizetype cut = rest.indexOf(u' ');
            const QString caption = Plain(rest.mid(cut + 1));
            for (const QWidget *parent : Resolve(rest.left(cut)))
                for (const QAbstractButton *b : parent->findChildren<QAbstractButton *>())
                    if (b->isVisible() && Plain(b->text()) == caption)
                        return Reply(Describe(b));
            return Reply({{QStringLiteral("found"), false}});
        }
        if (command == QLatin1String("screen") && rest.isEmpty()) {
            QJsonObject o{{QStringLiteral("page"), m_form->PageName()},
                          {QStringLiteral("message"), m_form->lblMessage ? m_form->lblMessage->text() : QString()},
                          {QStringLiteral("header"), m_form->lblHeaderMessage ? m_form->lblHeaderMessage->text() : QString()}};
            // Only this form has a current screen to name; for another the key is absent.
            if (const auto *main = dynamic_cast<const TfrmMain *>(m_form))
                o.insert(QStringLiteral("screen"), MainScreenName(main->CurrentScreen));
            return Reply(o);
        }
        if (command == QLatin1String("office") && rest.isEmpty()) {
            const TKioskOffice *office = m_form->Office();
            if (!office)
                return Reply({{QStringLiteral("exists"), false}});
            return Reply({{QStringLiteral("exists"), true},
                          {QStringLiteral("status"), int(office->Status())},
                          {QStringLiteral("connected"), office->IsConnected()},
                          {QStringLiteral("terminal"), office->IsTerminalAuthorized()},
                          {QStringLiteral("player"), office->UserAuthorized() ? office->Login() : QString()},
                          {QStringLiteral("balance"), office->Balance()},
                          {QStringLiteral("payment"), office->PaymentSum()}});
        }
        if (command == QLatin1String("orders") && rest.isEmpty()) {
            const TKioskOffice *office = m_form->Office();
            TDataBaseMan *db = office ? office->DataBase() : nullptr;
            if (!db)
                return Reply(Problem(QStringLiteral("no database")));
            QJsonArray bills, pays;
            // Orders are fetched state by state, so both lists come out grouped by ascending
            // state. Each First call starts a walk that Next continues until it returns false.
            for (int state = 0; state <= kLastState; ++state) {
                TLocalBillOrder b;
                for (bool more = db->FirstBillOrder(state, b); more; more = db->NextBillOrder(b))
                    bills << QJsonObject{{QStringLiteral("id"), b.ID},      {QStringLiteral("user"), b.UserID},
                                         {QStringLiteral("sum"), b.Summ},   {QStringLiteral("state"), b.State},
                                         {QStringLiteral("global"), b.GlobalOrderID}};
                TLocalPayOrder p;
                for (bool more = db->FirstPayOrder(state, p); more; more = db->NextPayOrder(p))
                    pays << QJsonObject{{QStringLiteral("id"), p.ID},
                                        {QStringLiteral("user"), p.UserID},
                                        {QStringLiteral("asked"), p.QuerySumm},
                                        {QStringLiteral("paid"), p.PayedSumm},
                                        {QStringLiteral("state"), int(p.State)},
                                        {QStringLiteral("global"), p.GlobalOrderID},
                                        {QStringLiteral("error"), p.Reserved1}};
            }
            quint16 count = 0, limit = 0;
            qint32 sum = 0, sumLimit = 0;
            // Zero means the read succeeded; otherwise the cashbox is an empty object, distinct
            // from one with count 0.
            const int stat = db->ReadBillStat(count, limit, sum, sumLimit);
            QJsonArray cassettes;
            for (quint8 c = 0; c < 2; ++c) {
                TDispStatRow row;
                // A cassette that cannot be read is left out, so a place in the array is not a
                // cassette number: if only the second reads, it stands first.
                if (db->ReadDispStat(c, row) == 0)
                    cassettes << QJsonObject{{QStringLiteral("nominal"), row.Nominal},
                                             {QStringLiteral("loaded"), qint64(row.Putted)},
                                             {QStringLiteral("dispensed"), qint64(row.Dispensed)},
                                             {QStringLiteral("rejected"), qint64(row.Rejected)}};
            }
            int unreported = 0;
            TIncassationReport r;
            for (bool more = db->FirstUnreportedIncassation(r); more; more = db->NextUnreportedIncassation(r))
                ++unreported;
            QJsonArray uncertain;
            // The office cannot be null here, since the database was obtained from it.
            for (const TUncertainOutcome &u : m_form->Office()->UncertainOutcomes())
                uncertain << QJsonObject{{QStringLiteral("payout"), u.Kind == TUncertainOutcome::Payout},
                                         {QStringLiteral("id"), u.ID},
                                         {QStringLiteral("amount"), u.Amount}};
            return Reply({{QStringLiteral("bill"), bills},
                          {QStringLiteral("pay"), pays},
                          {QStringLiteral("uncertain"), uncertain},
                          {QStringLiteral("cashbox"),
                           stat == 0 ? QJsonObject{{QStringLiteral("count"), count}, {QStringLiteral("sum"), sum}} : QJsonObject{}},
                          {QStringLiteral("cassettes"), cassettes},
                          {QStringLiteral("cashbox_collection"), db->LastIncassationId(1)},
                          {QStringLiteral("cassette_collection"), db->LastIncassationId(6)},
                          {QStringLiteral("unreported_collections"), unreported}});
        }
        return Reply(Problem(QStringLiteral("unknown command '%1'").arg(line)));
    } catch (const Exception &e) {
        return Reply(Problem(e.Message()));
    } catch (const std::exception &e) {
        return Reply(Problem(QString::fromLocal8Bit(e.what())));
    }
}
