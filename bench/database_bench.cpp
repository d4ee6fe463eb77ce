// Local database speed: bill orders stored and confirmed per second with
// durable commits, beside the plain fsync rate of the same disk, and the time
// to open an existing database at start-up (measured in fresh processes, as
// the embedded server starts once per process).
//   database_bench [orders]         the whole run (default 300 orders)
//   database_bench --open <folder>  one open of an existing database, prints ms
#include "DataBaseMan.h"
#include "EmbeddedServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double FsyncRate(const QString &folder, int count)
{
    const QByteArray path = (folder + QStringLiteral("/fsync.probe")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    char block[512] = {};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        block[0] = char(i);
        if (::pwrite(fd, block, sizeof block, 0) != ssize_t(sizeof block) || ::fdatasync(fd) != 0)
            break;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    ::unlink(path.constData());
    return count / seconds;
}

int OpenOnce(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    TDataBaseMan db(folder);
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("%.1f\n", ms);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--open"))
        return OpenOnce(args[2]);
    const int orders = args.size() > 1 ? std::max(10, args[1].toInt()) : 300;

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/database_bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    double firstStartMs = 0, ordersPerSecond = 0;
    {
        QElapsedTimer timer;
        timer.start();
        TDataBaseMan db(dir.path());
        firstStartMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        for (int i = 0; i < orders; ++i) {
            const TLocalBillOrder order = db.CreateBillOrder(1 + i % 50, 10000);
            db.ConfirmBillOrder(order.ID, 100000 + i);
        }
        ordersPerSecond = orders / (timer.nsecsElapsed() / 1e9);
    }
    TEmbeddedServer::Stop(); // a clean shutdown, as at the end of a kiosk run
    const double fsyncs = FsyncRate(dir.path(), std::max(200, orders * 2));

    std::vector<double> opens;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), dir.path()});
        if (child.waitForFinished(60000) && child.exitCode() == 0)
            opens.push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    std::sort(opens.begin(), opens.end());

    std::printf("database folder:                 %s\n", qPrintable(dir.path()));
    std::printf("first start (create):            %.1f ms\n", firstStartMs);
    std::printf("bill orders stored+confirmed:    %.1f /s (%d orders, 2 durable commits each)\n", ordersPerSecond,
                orders);
    std::printf("durable commits:                 %.1f /s\n", 2 * ordersPerSecond);
    std::printf("plain fsync (512 B + fdatasync): %.1f /s\n", fsyncs);
    std::printf("commits per fsync:               %.2f\n", fsyncs > 0 ? 2 * ordersPerSecond / fsyncs : 0.0);
    if (!opens.empty())
        std::printf("open existing database:          %.1f ms median of %zu (%.1f .. %.1f)\n", opens[opens.size() / 2],
                    opens.size(), opens.front(), opens.back());
    return 0;
}
