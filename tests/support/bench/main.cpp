// kiosk_bench: the whole kiosk on simulated devices and a test back-office
// server, with a control for a person (a window) and for scripts (a socket).
// Run with --help for the options; README.md lists the control's commands.
#include "BenchControl.h"
#include "BenchControlServer.h"
#include "BenchDevices.h"
#include "BenchWindow.h"
#include "KioskBench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the event loop watches end 0. It is global because a signal
// handler receives no context of its own.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    // Only write is called here, as it is async-signal-safe while Qt calls are not. The byte's
    // value does not matter; its arrival is the message.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

/// SIGINT, SIGTERM and SIGHUP end the bench from its event loop, so the kiosk
/// and the peers are taken down in order.
void QuitOnSignals()
{
    // Created before the handlers are installed, so OnSignal never sees the -1 descriptors. On
    // failure no handler is installed and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        // The byte has to be read, or the notifier would fire again on every pass of the event
        // loop.
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted carry on after the signal instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void Print(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    // Flushed line by line, so a script reading through a pipe sees each message at once.
    std::fflush(stdout);
}

/// A window needs a display; sending a command or running with the socket only does not.
bool NeedsWindow(int argc, char **argv)
{
    // Looks at the raw arguments because the choice of application class comes before the parser
    // can run. Both --send forms count, with a separate value and with an equals sign.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--no-window" || a == "--send" || a.startsWith("--send=") || a == "--help" || a == "-h")
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last, after the window, the control and the bench
    // that depend on it.
    const std::unique_ptr<QCoreApplication> application =
        NeedsWindow(argc, argv) ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("kiosk_bench"));
    const QString here = QCoreApplication::applicationDirPath();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the kiosk program on simulated cash devices against a test back-office server on 127.0.0.1, "
        "with a control window and a control socket (<folder>/control.sock, one command a line; "
        "the command 'help' lists them)."));
    parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Working folder (default: %1)").arg(QDir(here).filePath(QStringLiteral("simulated"))),
                                    QStringLiteral("dir"), QDir(here).filePath(QStringLiteral("simulated")));
    const QCommandLineOption devices(QStringLiteral("devices"),
                                     QStringLiteral("Simulated devices: %1 (default cashcode: a CashCode validator "
                                                    "with a Puloon LCDM-2000 dispenser)")
                                         .arg(BenchDeviceFlavours().join(QStringLiteral(", "))),
                                     QStringLiteral("kind"), QStringLiteral("cashcode"));
    const QCommandLineOption kiosk(QStringLiteral("kiosk"), QStringLiteral("The kiosk program to run (default: %1)").arg(QDir(here).filePath(QStringLiteral("tervane"))),
                                   QStringLiteral("path"), QDir(here).filePath(QStringLiteral("tervane")));
    const QCommandLineOption kioskName(QStringLiteral("kiosk-name"),
                                       QStringLiteral("File name of the kiosk's copy in the folder; its INI file is named after it "
                                                      "(default tervane). A kiosk ends every other process of its name."),
                                       QStringLiteral("name"), QStringLiteral("tervane"));
    const QCommandLineOption noKiosk(QStringLiteral("no-kiosk"), QStringLiteral("Start no kiosk program (another host drives the devices)."));
    const QCommandLineOption noWindow(QStringLiteral("no-window"), QStringLiteral("No control window; the socket only."));
    const QCommandLineOption send(QStringLiteral("send"), QStringLiteral("Send one command to the bench running in the folder, print its reply and end."),
                                  QStringLiteral("command"));
    parser.addOptions({folder, devices, kiosk, kioskName, noKiosk, noWindow, send});
    // Ends the program by itself after --help or on an unknown option, so nothing below runs in
    // those cases.
    parser.process(app);

    const QString dir = QDir(parser.value(folder)).absolutePath();
    const QString socketPath = QDir(dir).filePath(QStringLiteral("control.sock"));
    // Client mode: it talks to a bench already running and leaves before creating one here. The
    // reply is printed on failure too, and the exit code tells the two apart.
    if (parser.isSet(send)) {
        QString reply;
        const bool ok = TBenchControlServer::Send(socketPath, parser.value(send), reply);
        Print(reply);
        return ok ? 0 : 1;
    }

    TBenchSettings settings;
    settings.Folder = dir;
    settings.Devices = parser.value(devices);
    settings.KioskName = parser.value(kioskName);
    if (!parser.isSet(noKiosk))
        settings.KioskProgram = parser.value(kiosk);

    // Each object takes the one before it by reference, so this order matters; destruction runs in
    // reverse.
    TKioskBench bench(settings);
    TBenchControl control(bench);
    TBenchControlServer controlServer(control);
    QString error;
    if (!QDir().mkpath(dir) || !controlServer.Listen(socketPath, error)) {
        // An empty error means mkpath failed, since Listen is then never called and has left no
        // text.
        Print(QStringLiteral("kiosk bench: ") + (error.isEmpty() ? QStringLiteral("cannot make %1").arg(dir) : error));
        return 2;
    }
    std::unique_ptr<TBenchWindow> window;
    // The window is captured by reference while still null: lines go to standard output alone
    // until it exists, and again after it is reset. Set before Start so that its messages are
    // printed too.
    bench.OnMessage = [&window](const QString &line) {
        Print(line);
        if (window)
            window->AddLine(line);
    };
    QuitOnSignals();
    control.OnQuit = [] { QCoreApplication::quit(); };

    Print(QStringLiteral("Kiosk bench"));
    if (!bench.Start()) {
        Print(QStringLiteral("kiosk bench: ") + bench.ErrorText());
        return 2;
    }
    for (const QString &line : bench.Summary())
        Print(QStringLiteral("  ") + line);
    Print(QStringLiteral("  control socket: %1 (for instance: %2 --folder %3 --send \"insert 100\")")
              .arg(socketPath, QDir(here).filePath(QStringLiteral("kiosk_bench")), dir));
    if (!parser.isSet(noWindow)) {
        // Reached only without --no-window, where NeedsWindow has already chosen a QApplication.
        // The summary is added again because it was printed before the window existed.
        window = std::make_unique<TBenchWindow>(bench, control);
        for (const QString &line : bench.Summary())
            window->AddLine(line);
        // Beside the kiosk's 1024-pixel wide form where the screen has room, else at its right edge.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect g = screen->availableGeometry();
            // The size must be settled before width() is used below.
            window->adjustSize();
            // With a 500-pixel window on a screen starting at 0, a width of 1920 gives min(1024,
            // 1419) = 1024, and 1366 gives min(1024, 865) = 865. The outer max keeps the left edge
            // visible when the window is wider than the screen.
            window->move(std::max(g.left(), std::min(g.left() + 1024, g.right() - window->width())), g.top());
        }
        window->show();
        QApplication::setQuitOnLastWindowClosed(true);
    }
    // The peers stay up when the kiosk cannot start: the control still works, and 'kiosk start' tries again.
    if (!settings.KioskProgram.isEmpty() && !bench.StartKiosk(error))
        Print(QStringLiteral("kiosk bench: ") + error);
    Print(QStringLiteral("Bench ready"));

    // Returns after a signal, the control's quit or the closing of the last window, so all of them
    // share the shutdown below.
    const int rc = app.exec();
    Print(QStringLiteral("Bench ends"));
    // The window refers to the bench and goes first; what Stop still reports then reaches standard
    // output only.
    window.reset();
    bench.Stop();
    return rc;
}
