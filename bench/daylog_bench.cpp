// Day log throughput and producer latency: 8 threads post lines through a
// TFileLog as fast as they can. Prints the lines per second that reach the
// file and the longest time a producer spent inside Post.
//
//   daylog_bench [lines per thread, default 200000] [folder, default a temporary one]
#include "ErrorHandling.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char **argv)
{
    constexpr int Threads = 8;
    const int perThread = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString path = folder + QStringLiteral("/daylog_bench.log");
    QFile::remove(path);

    std::vector<std::vector<Clock::duration>> waits(Threads);
    const auto start = Clock::now();
    Clock::time_point posted;
    {
        TFileLog log(path);
        std::vector<std::thread> producers;
        for (int t = 0; t < Threads; ++t) {
            producers.emplace_back([&, t] {
                auto &mine = waits[t];
                mine.reserve(perThread);
                // Formed before the clock starts: only Post itself is timed.
                const QString text = QStringLiteral("[Bench] producer %1 posts a line of ordinary length").arg(t);
                for (int i = 0; i < perThread; ++i) {
                    const auto t0 = Clock::now();
                    log.Post(text, getenv("NOTIME") == nullptr);
                    mine.push_back(Clock::now() - t0);
                }
            });
        }
        for (auto &p : producers)
            p.join();
        posted = Clock::now();
    } // the destruction writes what is still pending
    const auto written = Clock::now();

    std::vector<Clock::duration> all;
    for (auto &w : waits)
        all.insert(all.end(), w.begin(), w.end());
    std::sort(all.begin(), all.end());
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const double seconds = std::chrono::duration<double>(written - start).count();
    const qint64 total = qint64(Threads) * perThread;

    QFile f(path);
    qint64 lines = -1; // the separator line does not count
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd())
            lines += f.readLine().endsWith("\r\n") ? 1 : 0;

    std::printf("threads:                  %d\n", Threads);
    std::printf("lines posted:             %lld\n", static_cast<long long>(total));
    std::printf("lines in the file:        %lld\n", static_cast<long long>(lines));
    std::printf("posting took:             %.3f s\n", std::chrono::duration<double>(posted - start).count());
    std::printf("lines per second written: %.0f\n", total / seconds);
    std::printf("longest wait in Post:     %.1f us\n", us(all.back()));
    std::printf("99.9%% of posts within:    %.1f us\n", us(all[std::min(all.size() - 1, all.size() * 999 / 1000)]));
    std::printf("median post:              %.2f us\n", us(all[all.size() / 2]));
    return lines == total ? 0 : 1;
}
