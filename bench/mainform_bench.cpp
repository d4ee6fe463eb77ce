// The kiosk program's way up and its idle cost, measured on the real program:
// the test back-office server on 127.0.0.1 and the CCNET simulator as the
// bill validator, an existing database (a first run creates it and is not
// counted). Prints, over five starts, the median and the worst of
//   first frame:           process start to the first painted frame of the main form;
//   terminal logged in:    process start to the terminal login reply;
// then, on the home screen for 30 seconds, the CPU time used by the kiosk and
// every process it started (the browser engine's helpers), as a share of one
// core, and their resident memory together.
//
// Goals: first frame within 0.5 s, the terminal logged in within 1 s, idle
// CPU under 1% of a core. Run with a display (or under xvfb-run); without
// one the kiosk draws on the offscreen platform.
#include "CCNetSimulator.h"
#include "EventWait.h"
#include "KioskProcess.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Starts = 5;
constexpr int IdleSeconds = 30;

QList<QByteArray> StatFields(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

/// The process and everything below it.
QList<qint64> Tree(qint64 root)
{
    QList<qint64> all{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || all.contains(pid))
                continue;
            const QList<QByteArray> f = StatFields(pid);
            if (f.size() > 1 && all.contains(f[1].toLongLong())) {
                all << pid;
                grew = true;
            }
        }
    }
    return all;
}

qint64 CpuTicks(const QList<qint64> &pids)
{
    qint64 sum = 0;
    for (qint64 pid : pids) {
        const QList<QByteArray> f = StatFields(pid);
        if (f.size() > 12)
            sum += f[11].toLongLong() + f[12].toLongLong();
    }
    return sum;
}

qint64 RssKb(const QList<qint64> &pids)
{
    qint64 sum = 0;
    for (qint64 pid : pids) {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                sum += line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return sum;
}

void Report(const char *name, std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-22s median %5lld ms   worst %5lld ms\n", name, (long long)v[v.size() / 2], (long long)v.back());
}

} // namespace

int main(int argc, char **argv)
{
    const bool display = qEnvironmentVariableIsSet("DISPLAY");
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TTestOfficeServer server;
    if (!dir.isValid() || !server.Listen()) {
        std::fprintf(stderr, "no folder or no server\n");
        return 1;
    }
    TTestPlayerBank bank(server);
    bank.SetTerminalId(QStringLiteral("00-11-22-33-44-55"));
    TCCNetSimulator validator;
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tervane");
    std::printf("kiosk %s on %s\n", qPrintable(QDir::cleanPath(exe)), display ? "the display" : "the offscreen platform");

    std::vector<qint64> frames, logins;
    for (int run = 0; run <= Starts; ++run) {
        TKioskProcess kiosk(exe, dir.path());
        kiosk.WriteIni(TKioskProcess::MainFormIni(server.Port(), validator.PortName()));
        if (!kiosk.Start() || !kiosk.WaitMark(QStringLiteral("terminal-logged-in"), 30000) ||
            !kiosk.WaitMark(QStringLiteral("first-frame"), 5000)) {
            std::fprintf(stderr, "the kiosk did not come up:\n%s\n", qPrintable(kiosk.ErrorOutput()));
            return 1;
        }
        // The first run makes the database; it is not counted.
        if (run > 0) {
            frames.push_back(kiosk.MarkMs(QStringLiteral("first-frame")));
            logins.push_back(kiosk.MarkMs(QStringLiteral("terminal-logged-in")));
        }
        if (run < Starts) {
            kiosk.Stop();
            QFile::remove(kiosk.ExecutablePath());
            continue;
        }
        Report("first frame", frames);
        Report("terminal logged in", logins);

        // Idle on the home screen.
        PumpFor(3000);
        const long hz = sysconf(_SC_CLK_TCK);
        const qint64 before = CpuTicks(Tree(kiosk.Pid()));
        PumpFor(IdleSeconds * 1000);
        const QList<qint64> tree = Tree(kiosk.Pid());
        const qint64 used = CpuTicks(tree) - before;
        std::printf("idle %d s: CPU %.2f%% of a core, %lld processes, resident %lld MB\n", IdleSeconds,
                    100.0 * double(used) / double(hz) / IdleSeconds, (long long)tree.size(),
                    (long long)(RssKb(tree) / 1024));
        kiosk.Stop();
    }
    return 0;
}
