#include "KioskBench.h"

#include "DayLogFile.h"
#include "KioskPrinter.h"
#include "TestHttpServer.h"
#include "TestOfficeServer.h"
#include "TextCodec.h"
#include "selectform.h"

#include "Platform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr quint16 kCollectionReport = 139; // the kiosk's report, and the server's acknowledgement
constexpr int kCollectionReportSize = 48;
constexpr int kCollectionAckSize = 108;
/// A kiosk that ends within this time after its start ended "at once".
constexpr qint64 kAtOnceMs = 10000;

bool WriteAnsiFile(const QString &path, const QString &text, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    QString crlf = text;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    f.write(TextCodec::ToAnsi(crlf));
    return true;
}

const char kGamePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Bench game</title>
<style>body{font-family:sans-serif;text-align:center;background:#1d3557;color:#f1faee;margin:0}
#play{position:absolute;left:calc(50% - 300px);top:150px;width:600px;height:200px;font-size:40px}
p{margin-top:380px}</style></head>
<body><h1>Bench game</h1><button id="play">Play a round</button>
<p>A page served by the kiosk bench in place of a game. Rounds played: <span id="rounds">0</span></p>
<script>
// Each round is told to the bench, which counts them (the control's status).
document.getElementById('play').onclick = function () {
  var n = ++document.getElementById('rounds').textContent;
  fetch('round?n=' + n).catch(function () {});
};
</script>
</body></html>
)";

} // namespace

TKioskBench::TKioskBench(TBenchSettings settings) : m_settings(std::move(settings)) {}

TKioskBench::~TKioskBench() { Stop(); }

QList<TTestPlayerBank::Account> TKioskBench::Accounts()
{
    TTestPlayerBank::Account alice;
    alice.Login = QStringLiteral("alice");
    alice.Password = QStringLiteral("1234");
    alice.UserId = 42;
    alice.Balance = 100000;
    TTestPlayerBank::Account bob = alice;
    bob.Login = QStringLiteral("bob");
    bob.UserId = 43;
    bob.Balance = 0;
    bob.Pin = 222233334444;
    TTestPlayerBank::Account carol = alice;
    carol.Login = QStringLiteral("carol");
    carol.UserId = 44;
    carol.Balance = 50000;
    carol.DenyPayText = QStringLiteral("payouts are closed for this account");
    carol.Pin = 333344445555;
    return {alice, bob, carol};
}

QString TKioskBench::Money(qint64 kopecks)
{
    const QString sign = kopecks < 0 ? QStringLiteral("-") : QString();
    const qint64 v = kopecks < 0 ? -kopecks : kopecks;
    return sign + QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
}

QString TKioskBench::IniFile() const { return QDir(m_settings.Folder).filePath(m_settings.KioskName + QStringLiteral(".ini")); }
QString TKioskBench::MenuFile() const { return QDir(m_settings.Folder).filePath(QStringLiteral("menu.ini")); }
QString TKioskBench::SecretsFile() const { return QDir(m_settings.Folder).filePath(m_settings.KioskName + QStringLiteral(".keys")); }
QString TKioskBench::KioskPath() const { return QDir(m_settings.Folder).filePath(m_settings.KioskName); }
QString TKioskBench::GamePage() const { return m_http ? m_http->BaseUrl() + QStringLiteral("game/index.html") : QString(); }

int TKioskBench::GameRounds() const
{
    int rounds = 0;
    if (m_http)
        for (const TTestHttpServer::TRequest &r : m_http->Requests())
            rounds += r.path.startsWith(QLatin1String("game/round?")) ? 1 : 0;
    return rounds;
}

void TKioskBench::Say(const QString &line)
{
    if (OnMessage)
        OnMessage(line);
}

bool TKioskBench::Start()
{
    if (m_started) {
        m_error = QStringLiteral("the bench is started already");
        return false;
    }
    m_started = true;
    m_settings.Folder = QDir(m_settings.Folder).absolutePath();
    if (!QDir().mkpath(m_settings.Folder)) {
        m_error = QStringLiteral("cannot make the working folder %1").arg(m_settings.Folder);
        return false;
    }
    m_devices = MakeBenchDevices(m_settings.Devices, m_error);
    if (!m_devices)
        return false;

    // The kiosk reads its link values from this file (written with the usual
    // values when missing); the server speaks with the same.
    QString secretsProblem;
    m_secrets = TLinkSecrets::Load(SecretsFile(), [&](const QString &line) { secretsProblem += line + u' '; });
    if (!secretsProblem.isEmpty())
        Say(QStringLiteral("secrets file %1: %2").arg(SecretsFile(), secretsProblem.trimmed()));
    m_server = std::make_unique<TTestOfficeServer>(m_secrets);
    if (!m_server->Listen()) {
        m_error = QStringLiteral("the back-office server cannot listen on 127.0.0.1");
        return false;
    }
    m_bank = std::make_unique<TTestPlayerBank>(*m_server, Accounts());
    m_bank->SetTerminalId(kTerminalId);
    m_server->Handlers[kCollectionReport] = [this](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        if (r.Flag != 1 || r.Body.size() != kCollectionReportSize)
            return;
        ++m_collections;
        QByteArray ack(kCollectionAckSize, '\0');
        ack.replace(0, 4, r.Body.left(4)); // the report's id
        ack[4] = 1;
        s.Send(kCollectionReport, ack, 0, 1);
    };
    m_http = std::make_unique<TTestHttpServer>();
    // As a page: served as a file, a browser would take it for a download.
    m_http->SetPage(QStringLiteral("game/index.html"), QByteArray(kGamePage));

    return WriteFiles();
}

void TKioskBench::Stop()
{
    StopKiosk(false);
    m_http.reset();
    m_bank.reset();
    m_server.reset();
    m_devices.reset();
}

bool TKioskBench::WriteFiles()
{
    return WriteAnsiFile(IniFile(), IniText(), m_error) && WriteAnsiFile(MenuFile(), MenuText(), m_error);
}

QString TKioskBench::IniText() const
{
    const TBenchDeviceSetup d = m_devices->Setup();
    QString ports;
    for (auto it = d.Ports.cbegin(); it != d.Ports.cend(); ++it)
        ports += QStringLiteral("COM%1=%2\n").arg(it.key()).arg(it.value());
    QString options;
    for (auto it = d.Options.cbegin(); it != d.Options.cend(); ++it)
        options += QStringLiteral("%1=%2\n").arg(it.key(), it.value());
    return QStringLiteral("; Written by the kiosk bench at each start: its server and devices take new\n"
                          "; ports every run, so changes made here do not last.\n"
                          "[Localization]\nLang=RU\ncurrency=руб.\n\n"
                          "[Server]\nServerIP=127.0.0.1\nport=%1\n\n"
                          "[Relay]\nRelayEnabled=0\n\n"
                          "[Options]\nTerminal=MAIN\nForceMac=%2\n"
                          "BillValidator=%3\nBillCom=%4\nDispenser=%5\nDispCom=%6\n"
                          "CommandOnGame=WEB\nOpenWebPageOnGame=%7\n%9\n"
                          "[View]\nWidth=1024\nHeight=768\n\n"
                          "[Ports]\n%8")
        .arg(m_server->Port())
        .arg(kTerminalId, d.BillValidator)
        .arg(d.BillCom)
        .arg(d.Dispenser)
        .arg(d.DispCom)
        .arg(GamePage(), ports, options);
}

QString TKioskBench::MenuText() const
{
    return QStringLiteral("[MainTemplate]\nColumns=1\n\n"
                          "[MainButtons]\nCount=3\n\n"
                          "[MainButton1]\nCaption=Играть\nCommand=OpenUrl\nURL=%1\n\n"
                          "[MainButton2]\nCaption=Личный кабинет\nCommand=GoOffice\n\n"
                          "[MainButton3]\nCaption=Поддержка\nCommand=GoSuppMenu\n\n"
                          "[SuppTemplate]\nColumns=1\n\n"
                          "[SuppButtons]\nCount=2\n\n"
                          "[SuppButton1]\nCaption=Позвонить в поддержку\nCommand=NoService\n\n"
                          "[SuppButton2]\nCaption=Назад\nCommand=GoMainMenu\n")
        .arg(GamePage());
}

QStringList TKioskBench::Summary() const
{
    QStringList s;
    s << QStringLiteral("working folder: %1").arg(m_settings.Folder);
    s << QStringLiteral("kiosk INI file: %1").arg(IniFile());
    s << QStringLiteral("back-office server: 127.0.0.1:%1 (terminal %2)").arg(m_server->Port()).arg(kTerminalId);
    for (const QString &line : m_devices->Setup().Description)
        s << line;
    s << QStringLiteral("game page: %1").arg(GamePage());
    QStringList players;
    for (const auto &a : Accounts())
        players << QStringLiteral("%1 / %2 (balance %3%4)")
                       .arg(a.Login, a.Password, Money(a.Balance),
                            a.DenyPayText.isEmpty() ? QString() : QStringLiteral(", payouts refused"));
    s << QStringLiteral("players (login / password): ") + players.join(QStringLiteral("; "));
    return s;
}

void TKioskBench::DropLink() { m_server->SetRefusing(true); }
void TKioskBench::RestoreLink() { m_server->SetRefusing(false); }
bool TKioskBench::LinkDropped() const { return m_server->Refusing(); }

bool TKioskBench::KioskRunning() const { return m_kiosk && m_kiosk->state() != QProcess::NotRunning; }

QString TKioskBench::KioskState() const
{
    if (m_settings.KioskProgram.isEmpty())
        return QStringLiteral("off");
    if (!m_kiosk)
        return QStringLiteral("not-started");
    if (KioskRunning())
        return QStringLiteral("running:%1").arg(m_kiosk->processId());
    if (m_kiosk->exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed");
    return QStringLiteral("ended:%1").arg(m_kiosk->exitCode());
}

bool TKioskBench::StartKiosk(QString &error)
{
    if (m_settings.KioskProgram.isEmpty()) {
        error = QStringLiteral("the bench runs without a kiosk program");
        return false;
    }
    if (KioskRunning()) {
        error = QStringLiteral("the kiosk program is running already");
        return false;
    }
    // The kiosk lives in the folder of its executable, so it runs from a copy there.
    QFile::remove(KioskPath());
    if (!QFile::copy(m_settings.KioskProgram, KioskPath())) {
        error = QStringLiteral("cannot copy the kiosk program %1 to %2").arg(m_settings.KioskProgram, KioskPath());
        return false;
    }
    QFile::setPermissions(KioskPath(), QFile::permissions(m_settings.KioskProgram));

    const QString dayLog = TfrmSelector::DayLogName(m_settings.Folder, QDate::currentDate());
    m_dayLogAtStart = dayLog;
    m_dayLogStart = QFileInfo(dayLog).size();

    m_kiosk = std::make_unique<QProcess>();
    m_kiosk->setProgram(KioskPath());
    m_kiosk->setWorkingDirectory(m_settings.Folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(TKioskPrinter::PdfFileVariable), QDir(m_settings.Folder).filePath(QStringLiteral("receipt.pdf")));
    for (const QString &entry : m_settings.KioskEnvironment)
        if (const qsizetype eq = entry.indexOf(u'='); eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    m_kiosk->setProcessEnvironment(env);
    m_kiosk->setProcessChannelMode(QProcess::MergedChannels);
    // A bench that is killed takes its kiosk with it.
    m_kiosk->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect(m_kiosk.get(), &QProcess::readyRead, this, &TKioskBench::KioskOutput);
    connect(m_kiosk.get(), &QProcess::finished, this, &TKioskBench::KioskFinished);
    m_kioskOutput.clear();
    m_kioskEnding = false;
    m_kioskClock.start();
    m_kiosk->start();
    if (!m_kiosk->waitForStarted(10000)) {
        error = QStringLiteral("the kiosk program %1 did not start: %2").arg(KioskPath(), m_kiosk->errorString());
        return false;
    }
    Say(QStringLiteral("kiosk program started: %1 (pid %2)").arg(KioskPath()).arg(m_kiosk->processId()));
    return true;
}

void TKioskBench::KioskOutput()
{
    m_kioskOutput += m_kiosk->readAll();
    qsizetype nl;
    while ((nl = m_kioskOutput.indexOf('\n')) >= 0) {
        Say(QStringLiteral("[kiosk] ") + QString::fromLocal8Bit(m_kioskOutput.left(nl)).trimmed());
        m_kioskOutput.remove(0, nl + 1);
    }
}

QStringList TKioskBench::NewDayLogLines() const { return ReadDayLogLines(m_dayLogAtStart, m_dayLogStart); }

void TKioskBench::KioskFinished(int exitCode, QProcess::ExitStatus status)
{
    KioskOutput();
    if (!m_kioskOutput.isEmpty())
        Say(QStringLiteral("[kiosk] ") + QString::fromLocal8Bit(m_kioskOutput).trimmed());
    m_kioskOutput.clear();
    if (m_kioskEnding) {
        Say(QStringLiteral("kiosk program ended"));
        return;
    }
    const QString how = status == QProcess::CrashExit ? QStringLiteral("it was killed or crashed")
                                                       : QStringLiteral("exit code %1").arg(exitCode);
    const QStringList startLines = NewDayLogLines().filter(QRegularExpression(QStringLiteral("^\\[Start\\]")));
    Say(QStringLiteral("The kiosk program ended%1 (%2).")
            .arg(m_kioskClock.elapsed() < kAtOnceMs ? QStringLiteral(" at once") : QString(), how));
    for (const QString &line : startLines)
        Say(QStringLiteral("  its day log: ") + line);
    Say(QStringLiteral("The back-office server and the simulated devices stay up for the control "
                       "('kiosk start' starts the kiosk again, 'quit' ends the bench)."));
}

void TKioskBench::StopKiosk(bool kill)
{
    if (KioskRunning()) {
        m_kioskEnding = true;
        if (kill)
            m_kiosk->kill();
        else
            m_kiosk->terminate();
        if (!m_kiosk->waitForFinished(5000)) {
            m_kiosk->kill();
            m_kiosk->waitForFinished(5000);
        }
    }
    EndStrays();
}

void TKioskBench::EndStrays()
{
    if (m_settings.KioskProgram.isEmpty())
        return;
    // Only processes of the bench's own copy: a kiosk that restarted itself
    // runs it without being our child.
    platform::IPlatform &p = platform::Platform();
    const QString copy = QFileInfo(KioskPath()).absoluteFilePath();
    for (const platform::ProcessInfo &proc : p.Processes())
        if (proc.pid != p.CurrentPid() && proc.executable == copy && p.TerminateProcess(proc.pid))
            p.WaitForProcessEnd(proc.pid, 5000);
}
