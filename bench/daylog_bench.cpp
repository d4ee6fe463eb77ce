// Day log throughput and producer latency: 8 threads post time-stamped lines
// through a TFileLog. Two runs: a flood (every thread posts as fast as it
// can, far faster than any disk takes lines) and a steady load (a fixed total
// rate the writer keeps up with). Each prints the lines per second that
// reached the file and the longest time a producer spent inside Post.
//
//   daylog_bench [flood lines per thread, default 200000] [steady lines per second, default 200000] [folder]
// The steady run lasts about two seconds.
#include "ErrorHandling.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Threads = 8;

double Micro(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

qint64 LinesIn(const QString &path)
{
    QFile f(path);
    qint64 lines = -1; // the separator line does not count
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd())
            lines += f.readLine().endsWith("\r\n") ? 1 : 0;
    return lines;
}

/// One run; a Rate of 0 posts as fast as possible. False when lines went missing.
bool Run(const char *title, const QString &path, int perThread, double rate)
{
    QFile::remove(path);
    std::vector<std::vector<Clock::duration>> waits(Threads);
    // The same threads also time nothing at all: the longest such gap is what
    // the machine (preemption, interrupts) adds to any measured wait.
    std::vector<Clock::duration> noise(Threads, Clock::duration::zero());
    const Clock::duration gap = rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(Threads / rate))
                                         : Clock::duration::zero();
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
                auto due = Clock::now();
                for (int i = 0; i < perThread; ++i) {
                    if (rate > 0) {
                        due += gap;
                        while (Clock::now() < due) {
                        }
                    }
                    const auto t0 = Clock::now();
                    log.Post(text, true);
                    const auto t1 = Clock::now();
                    mine.push_back(t1 - t0);
                    noise[t] = std::max(noise[t], Clock::now() - t1);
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
    const qint64 total = qint64(Threads) * perThread;
    const qint64 lines = LinesIn(path);
    const double seconds = std::chrono::duration<double>(written - start).count();

    std::printf("%s %d lines from each thread\n", title, perThread);
    std::printf("  lines posted / in the file: %lld / %lld\n", static_cast<long long>(total),
                static_cast<long long>(lines));
    std::printf("  posting took:               %.3f s, all written after %.3f s\n",
                std::chrono::duration<double>(posted - start).count(), seconds);
    std::printf("  lines per second written:   %.0f\n", total / seconds);
    std::printf("  longest wait in Post:       %.1f us\n", Micro(all.back()));
    std::printf("  longest gap timing nothing: %.1f us\n", Micro(*std::max_element(noise.begin(), noise.end())));
    std::printf("  99.9%% of posts within:      %.1f us (median %.2f us)\n",
                Micro(all[std::min(all.size() - 1, all.size() * 999 / 1000)]), Micro(all[all.size() / 2]));
    return lines == total;
}

} // namespace

int main(int argc, char **argv)
{
    const int perThread = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const double rate = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 200000;
    QTemporaryDir temp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temp.path();
    const QString path = folder + QStringLiteral("/daylog_bench.log");

    std::printf("%d producer threads\n", Threads);
    bool ok = Run("flood (as fast as the producers can post):", path, perThread, 0);
    char title[96];
    std::snprintf(title, sizeof title, "steady (%.0f lines per second in all):", rate);
    ok = Run(title, path, std::max(1, int(rate * 2 / Threads)), rate) && ok;
    QFile::remove(path);
    return ok ? 0 : 1;
}
