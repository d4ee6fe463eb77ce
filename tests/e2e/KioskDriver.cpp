/*
 * Runs a bench in this process and the kiosk as a process of its own, and turns test steps into
 * control lines, probe questions and pointer clicks. Start brings the bench up and seeds the
 * database before StartKiosk may launch the program. Bench output flows through Said into a log
 * and a list of trace marks, which WaitMark reads. Screen checks and widget touches go through
 * Ask, which sends one line over a local socket and waits for one JSON line back. Failed steps
 * return false or something empty, and several leave their reason in m_error.
 */
#include "KioskDriver.h"

#include "BenchControl.h"
#include "DataBaseMan.h"
#include "EmbeddedServer.h"
#include "EventWait.h"
#include "Screenshot.h"
#include "TestOfficeServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QUuid>

namespace {

constexpr int kProbeTimeoutMs = 5000;
constexpr int kInputTimeoutMs = 5000;
constexpr int kPollMs = 50;
constexpr int kSaidKept = 2000;

} // namespace

TKioskDriver::TKioskDriver(const QString &folder, const TOptions &options) : m_folder(folder), m_options(options)
{
    m_probePath = QDir(folder).filePath(QStringLiteral("probe.sock"));
    TBenchSettings settings;
    settings.Folder = folder;
    settings.KioskProgram = QStringLiteral(TERVANE_BIN_DIR "/tervane");
    // The kiosk ends every other process of its file name: each test's kiosk has its own.
    settings.KioskName = QStringLiteral("tervane_e2e_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    // The kiosk learns the socket path from its environment, so both sides use the same
    // m_probePath.
    settings.KioskEnvironment = {QStringLiteral("TERVANE_TRACE=1"), QStringLiteral("TERVANE_TEST_PROBE=") + m_probePath,
                                 // No message box may wait for a touch that never comes.
                                 QStringLiteral("TERVANE_MODAL_TIMEOUT_MS=3000")};
    m_bench = std::make_unique<TKioskBench>(settings);
    m_bench->OnMessage = [this](const QString &line) { Said(line); };
    m_control = std::make_unique<TBenchControl>(*m_bench);
}

TKioskDriver::~TKioskDriver()
{
    m_probe.reset();
    // Stopped here rather than by the member's own destructor: m_said and m_marks are declared
    // after m_bench and die before it, while OnMessage still writes to them.
    m_bench->Stop();
}

bool TKioskDriver::Start()
{
    if (!m_bench->Start()) {
        m_error = m_bench->ErrorText();
        return false;
    }
    return SeedDataBase();
}

// Gives the simulated dispenser and the database the same note count. The control numbers the
// cassettes 1 and 2, the database rows 0 and 1: with the default of 50, row 0 holds 50 notes of
// 100 and row 1 holds 50 of 500.
bool TKioskDriver::SeedDataBase()
{
    const int notes = m_options.CassetteNotes;
    for (int c = 1; c <= 2; ++c)
        if (!Control(QStringLiteral("cassette load %1 %2").arg(c).arg(notes)).startsWith(QLatin1String("ok"))) {
            m_error = QStringLiteral("the bench's dispenser took no notes");
            return false;
        }
    try {
        TDataBaseMan db(m_folder);
        const quint16 nominals[2] = {100, 500};
        for (quint8 c = 0; c < 2; ++c) {
            TDispStatRow row;
            row.Nominal = nominals[c];
            row.Putted = quint32(notes);
            db.WriteDispStat(c, row);
        }
        // The operator's own login, as he would have set it on the system menu.
        TKioskDBOptions options;
        // Read first, so that saving changes the login and password and keeps the other options as
        // they were.
        db.ReadOptions(options);
        options.SystemLogin = m_options.SystemLogin;
        options.SystemPassword = m_options.SystemPassword;
        db.SaveOptions(options);
    } catch (const Exception &e) {
        m_error = QStringLiteral("the kiosk's database: ") + e.Message();
        return false;
    }
    // The kiosk's own process opens the database from here on.
    TEmbeddedServer::Stop();
    return true;
}

TTestOfficeServer &TKioskDriver::Server() { return m_bench->Server(); }

QString TKioskDriver::Control(const QString &line) { return m_control->Execute(line); }

QString TKioskDriver::StatusValue(const QString &key)
{
    // The '=' belongs to the prefix so that a key cannot match a longer one: "paid" does not find
    // "paid_out=300", while "paid_out" gives "300".
    const QString prefix = key + u'=';
    for (const QString &item : Control(QStringLiteral("status")).split(u' '))
        if (item.startsWith(prefix))
            return item.mid(prefix.size());
    return {};
}

void TKioskDriver::Said(const QString &line)
{
    m_said << line;
    // One line goes for each line added, so the log stays at kSaidKept lines. Marks are kept apart
    // and survive this trimming.
    if (m_said.size() > kSaidKept)
        m_said.removeFirst();
    // "[kiosk] trace <ms> <mark>"
    static const QString tracePrefix = QStringLiteral("[kiosk] trace ");
    if (line.startsWith(tracePrefix)) {
        // "[kiosk] trace 1234 screen msHome" leaves "1234 screen msHome" here, and the mark stored
        // is "screen msHome". A line with no blank after the time adds no mark.
        const QString rest = line.mid(tracePrefix.size());
        const qsizetype blank = rest.indexOf(u' ');
        if (blank > 0)
            m_marks << rest.mid(blank + 1).trimmed();
    }
}

bool TKioskDriver::StartKiosk()
{
    m_probe.reset();
    // Marks of the previous run would otherwise satisfy WaitMark before the new process has got
    // that far.
    m_marks.clear();
    ++m_starts;
    QString error;
    if (!m_bench->StartKiosk(error)) {
        m_error = error;
        return false;
    }
    return true;
}

void TKioskDriver::KillKiosk()
{
    DropProbe();
    m_bench->StopKiosk(true);
}

void TKioskDriver::StopKiosk()
{
    DropProbe();
    m_bench->StopKiosk(false);
}

void TKioskDriver::DropProbe()
{
    // A kill may come from a timer while a question to the probe is waiting
    // for its answer: the socket is closed, not destroyed, under that wait.
    if (m_probe)
        m_probe->abort();
}

bool TKioskDriver::KioskRunning() const { return m_bench->KioskRunning(); }

bool TKioskDriver::WaitMark(const QString &mark, int timeoutMs)
{
    // The wait also ends when the kiosk dies, so the list is looked at again to tell the two
    // apart. A mark traced before the call counts at once.
    return WaitUntil([&] { return m_marks.contains(mark) || !KioskRunning(); }, timeoutMs) && m_marks.contains(mark);
}

bool TKioskDriver::WaitHome(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // All the waits share one deadline: of 90000 ms, a login that took 20000 leaves 70000 for the
    // rest.
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
    return WaitMark(QStringLiteral("terminal-logged-in"), left()) && WaitForScreen(QStringLiteral("msHome"), left()) &&
           WaitUntil([&] { return StatusValue(QStringLiteral("validator")) == QLatin1String("disabled") || !KioskRunning(); },
                     left()) &&
           KioskRunning();
}

QString TKioskDriver::History() const
{
    // The log is appended after arg() has run, so a "%1" inside a logged line stays as it is.
    return QStringLiteral("kiosk starts: %1; last said:\n  ").arg(m_starts) + m_said.join(QStringLiteral("\n  "));
}

bool TKioskDriver::Connected()
{
    if (m_probe && m_probe->state() == QLocalSocket::ConnectedState)
        return true;
    m_probe = std::make_unique<QLocalSocket>();
    m_probeInput.clear();
    m_probe->connectToServer(m_probePath);
    // A refused connection goes back to UnconnectedState and ends the wait early; the caller may
    // simply ask again.
    return WaitUntil([&] { return m_probe->state() == QLocalSocket::ConnectedState || m_probe->state() == QLocalSocket::UnconnectedState; },
                     kProbeTimeoutMs) &&
           m_probe->state() == QLocalSocket::ConnectedState;
}

QJsonObject TKioskDriver::Ask(const QString &command)
{
    if (!KioskRunning() || !Connected())
        return {};
    m_probe->write(command.toUtf8() + '\n');
    if (!WaitUntil([&] { return m_probe->canReadLine() || m_probe->state() != QLocalSocket::ConnectedState || !KioskRunning(); },
                   kProbeTimeoutMs) ||
        !m_probe->canReadLine()) {
        // Closing the socket discards an answer that comes late, which the next question would
        // otherwise take for its own.
        m_probe->abort();
        return {};
    }
    return QJsonDocument::fromJson(m_probe->readLine()).object();
}

bool TKioskDriver::WaitScreen(const std::function<bool(const QJsonObject &)> &done, int timeoutMs)
{
    bool ok = false;
    WaitUntil(
        [&] {
            // Returning true only ends the wait; ok is still false, so the caller sees a failure.
            if (!KioskRunning())
                return true;
            const QJsonObject s = Screen();
            ok = !s.isEmpty() && done(s);
            if (!ok)
                PumpFor(kPollMs);
            return ok;
        },
        timeoutMs);
    return ok;
}

bool TKioskDriver::WaitForScreen(const QString &screen, int timeoutMs)
{
    // The screen switch may still be under way while the notice page shows.
    return WaitScreen([&](const QJsonObject &s) { return s[QStringLiteral("screen")].toString() == screen && s[QStringLiteral("page")].toString() != QLatin1String("Message"); },
                      timeoutMs);
}

bool TKioskDriver::WaitForNotice(const QString &text, int timeoutMs)
{
    return WaitScreen([&](const QJsonObject &s) { return s[QStringLiteral("page")].toString() == QLatin1String("Message") && s[QStringLiteral("message")].toString().contains(text); },
                      timeoutMs);
}

QString TKioskDriver::TextOf(const QString &path)
{
    return Ask(QStringLiteral("widget ") + path)[QStringLiteral("text")].toString();
}

bool TKioskDriver::ClickWidget(const QJsonObject &w, const QString &what)
{
    // Missing keys read as false, so the empty object of a failed Ask is refused here too.
    if (!w[QStringLiteral("found")].toBool() || !w[QStringLiteral("visible")].toBool() || !w[QStringLiteral("enabled")].toBool()) {
        m_error = QStringLiteral("%1 cannot be touched: %2").arg(what, QString::fromUtf8(QJsonDocument(w).toJson(QJsonDocument::Compact)));
        return false;
    }
    // The middle of the control: x 100 and width 41 give 120.
    return Tap(w[QStringLiteral("x")].toInt() + w[QStringLiteral("w")].toInt() / 2, w[QStringLiteral("y")].toInt() + w[QStringLiteral("h")].toInt() / 2);
}

bool TKioskDriver::Click(const QString &path) { return ClickWidget(Ask(QStringLiteral("widget ") + path), path); }

bool TKioskDriver::ClickButton(const QString &parent, const QString &caption)
{
    return ClickWidget(Ask(QStringLiteral("button %1 %2").arg(parent, caption)), parent + QStringLiteral(" '") + caption + u'\'');
}

bool TKioskDriver::Type(const QString &board, const QString &text)
{
    // Stops at the first key that cannot be touched; the characters before it stay typed.
    for (const QChar c : text)
        if (!ClickButton(board, QString(c)))
            return false;
    return true;
}

bool TKioskDriver::Tap(int x, int y)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                              QStringLiteral("click"), QStringLiteral("1")});
    // The bench's peers keep being served while the touch is made.
    const bool done = WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, kInputTimeoutMs);
    if (!done || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
        m_error = QStringLiteral("xdotool failed at %1,%2: %3").arg(x).arg(y).arg(QString::fromLocal8Bit(xdotool.readAllStandardError()));
        // A process still running after the timeout is ended and waited for before its QProcess
        // goes out of scope.
        xdotool.kill();
        xdotool.waitForFinished(1000);
        return false;
    }
    return true;
}

QString TKioskDriver::Shot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // The number has at least two digits, so names sort in the order taken, such as
    // "e2e_01_home.png". It advances even when saving fails.
    const QString path = QDir(ScreenshotDir()).filePath(QStringLiteral("%1_%2_%3.png").arg(m_options.ShotPrefix).arg(++m_shots, 2, 10, QLatin1Char('0')).arg(name));
    return screen->grabWindow(0).save(path, "PNG") ? path : QString();
}
