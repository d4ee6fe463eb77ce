/*
 * Turns one line of text into an action on the bench and one line of reply. Execute splits the
 * line into words and walks a chain of tests on the command word and the word count; the first
 * that fits acts and returns, and a line that fits none ends in the "unknown command" reply.
 * Device results pass through Reply, which adds the "ok" or "error" prefix that clients test. The
 * bench is held by reference and must outlive this object.
 */
#include "BenchControl.h"

#include "KioskBench.h"
#include "TestOfficeServer.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

QString Ok(const QString &text) { return QStringLiteral("ok ") + text; }
QString Error(const QString &text) { return QStringLiteral("error ") + text; }
QString Reply(const TBenchResult &r) { return r.Ok ? Ok(r.Text) : Error(r.Text); }

// Decimal only, so "0x10" is refused. On failure value is overwritten with 0, so callers must look
// at the result first.
bool ToNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

TBenchControl::TBenchControl(TKioskBench &bench) : m_bench(bench) {}

// Text for "help" only; Execute does not read it, so a new command has to be added in both places.
QStringList TBenchControl::Commands()
{
    return {QStringLiteral("help"),
            QStringLiteral("status"),
            QStringLiteral("insert <value>"),
            QStringLiteral("reject"),
            QStringLiteral("jam"),
            QStringLiteral("unjam"),
            QStringLiteral("cashbox remove|replace"),
            QStringLiteral("cassette empty <n>"),
            QStringLiteral("cassette load <n> [count]"),
            QStringLiteral("link drop|restore"),
            QStringLiteral("accounts"),
            QStringLiteral("balance <login>"),
            QStringLiteral("received <type>"),
            QStringLiteral("kiosk start|stop|kill"),
            QStringLiteral("quit")};
}

// Items are joined by single blanks, device items first; a value containing a blank would read as
// two items.
QString TBenchControl::Status() const
{
    QStringList s = m_bench.Devices().Status();
    s << QStringLiteral("link=") + (m_bench.LinkDropped() ? QStringLiteral("dropped") : QStringLiteral("up"));
    s << QStringLiteral("sessions=%1").arg(m_bench.Server().MainConnections());
    s << QStringLiteral("terminal_logins=%1").arg(m_bench.Server().OfType(1).size());
    const TTestPlayerBank::Account *player = m_bench.Bank().LoggedIn();
    s << QStringLiteral("player=") + (player ? player->Login : QStringLiteral("none"));
    s << QStringLiteral("collections=%1").arg(m_bench.Collections());
    s << QStringLiteral("game_rounds=%1").arg(m_bench.GameRounds());
    s << QStringLiteral("kiosk=") + m_bench.KioskState();
    return s.join(u' ');
}

QString TBenchControl::Execute(const QString &line)
{
    // Runs of blanks count as one: "  cassette  load 2 50" gives the four words cassette, load, 2
    // and 50.
    const QStringList w = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return Error(QStringLiteral("empty command; 'help' lists the commands"));
    const QString cmd = w[0].toLower();
    // Lower-cased for comparing keywords. Logins are taken from w[1] instead, because the bank
    // compares them exactly.
    const QString arg = w.size() > 1 ? w[1].toLower() : QString();
    TBenchDevices &dev = m_bench.Devices();
    int n = 0;

    if (cmd == QLatin1String("help") && w.size() == 1)
        return Ok(Commands().join(QStringLiteral("; ")));
    if (cmd == QLatin1String("status") && w.size() == 1)
        return Ok(Status());
    if (cmd == QLatin1String("insert") && w.size() == 2) {
        if (!ToNumber(w[1], n))
            return Error(QStringLiteral("'%1' is no note value").arg(w[1]));
        return Reply(dev.InsertNote(n));
    }
    if (cmd == QLatin1String("reject") && w.size() == 1)
        return Reply(dev.RejectNote());
    // Both words share one call: "jam" passes true and "unjam" false.
    if ((cmd == QLatin1String("jam") || cmd == QLatin1String("unjam")) && w.size() == 1)
        return Reply(dev.SetJammed(cmd == QLatin1String("jam")));
    if (cmd == QLatin1String("cashbox") && w.size() == 2 && (arg == QLatin1String("remove") || arg == QLatin1String("replace")))
        return Reply(dev.SetCashboxOut(arg == QLatin1String("remove")));
    // The number is tested in the condition, so "cassette empty x" falls through to the "unknown
    // command" reply and n is set for both branches below.
    if (cmd == QLatin1String("cassette") && w.size() >= 3 && ToNumber(w[2], n)) {
        if (arg == QLatin1String("empty") && w.size() == 3)
            return Reply(dev.EmptyCassette(n));
        // -1 stands for "no count given". A typed count must be 0 or more, so it cannot be
        // mistaken for that: "cassette load 2" passes -1, "cassette load 2 50" passes 50, and
        // "cassette load 2 -1" is refused as unknown.
        int count = -1;
        if (arg == QLatin1String("load") && (w.size() == 3 || (w.size() == 4 && ToNumber(w[3], count) && count >= 0)))
            return Reply(dev.LoadCassette(n, count));
    }
    // A word other than drop or restore returns nothing here and reaches the last line.
    if (cmd == QLatin1String("link") && w.size() == 2) {
        if (arg == QLatin1String("drop")) {
            m_bench.DropLink();
            return Ok(QStringLiteral("the server is out of reach"));
        }
        if (arg == QLatin1String("restore")) {
            m_bench.RestoreLink();
            return Ok(QStringLiteral("the server can be reached again"));
        }
    }
    if (cmd == QLatin1String("accounts") && w.size() == 1) {
        QStringList players;
        for (int i = 0; i < m_bench.Bank().Count(); ++i) {
            const TTestPlayerBank::Account &a = m_bench.Bank().At(i);
            players << QStringLiteral("%1/%2/%3").arg(a.Login, a.Password, TKioskBench::Money(a.Balance));
        }
        return Ok(players.join(u' '));
    }
    if (cmd == QLatin1String("balance") && w.size() == 2) {
        // Null for an unknown login, so it is tested before the balance is read.
        const TTestPlayerBank::Account *a = m_bench.Bank().Find(w[1]);
        if (!a)
            return Error(QStringLiteral("the server has no player '%1'").arg(w[1]));
        return Ok(QStringLiteral("%1 %2").arg(a->Login, TKioskBench::Money(a->Balance)));
    }
    if (cmd == QLatin1String("received") && w.size() == 2) {
        // The range test comes before the cast to quint16, which would wrap: 65553 would be
        // counted as type 17.
        if (!ToNumber(w[1], n) || n < 0 || n > 0xFFFF)
            return Error(QStringLiteral("'%1' is no packet type").arg(w[1]));
        return Ok(QString::number(m_bench.Server().OfType(quint16(n)).size()));
    }
    if (cmd == QLatin1String("kiosk") && w.size() == 2) {
        if (arg == QLatin1String("start")) {
            QString error;
            return m_bench.StartKiosk(error) ? Ok(QStringLiteral("the kiosk program is started")) : Error(error);
        }
        if (arg == QLatin1String("stop") || arg == QLatin1String("kill")) {
            // Tested first so that stopping a kiosk that has already ended gives an error with its
            // state, not an "ok".
            if (!m_bench.KioskRunning())
                return Error(QStringLiteral("the kiosk program is not running (%1)").arg(m_bench.KioskState()));
            m_bench.StopKiosk(arg == QLatin1String("kill"));
            return Ok(QStringLiteral("the kiosk program has ended"));
        }
    }
    // With no OnQuit set the reply is the same, but nothing is ended.
    if (cmd == QLatin1String("quit") && w.size() == 1) {
        // The reply goes out first; the owner ends the bench from the event loop.
        if (OnQuit)
            QTimer::singleShot(0, OnQuit);
        return Ok(QStringLiteral("the bench ends"));
    }
    // Quotes the whole line, since a known command with wrong or missing words also ends here.
    return Error(QStringLiteral("unknown command '%1'; 'help' lists the commands").arg(line.trimmed()));
}
