// The randomised kill test of the money core, for as many rounds as one asks:
//   moneykill_bench [rounds (20)] [seed (random)]
// Prints each kill (when, and what the office was doing), each round's money
// (cashbox, credited, paid out, booked, the uncertain outcomes and how they
// were settled) and a last line with the totals. Exit status 0 when nothing
// was lost, doubled or booked beyond what was paid.
#include "MoneyKillRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const quint32 seed = argc > 2 ? QByteArray(argv[2]).toUInt() : QRandomGenerator::system()->generate();
    QElapsedTimer clock;
    clock.start();
    TMoneyKillRig rig(QStringLiteral(TERVANE_MONEY_CHILD), seed);
    const TMoneyKillSummary summary = rig.Run(rounds > 0 ? rounds : 20, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    for (const QString &problem : summary.Problems)
        std::printf("PROBLEM %s\n", qPrintable(problem));
    std::printf("%.1f s\n", clock.elapsed() / 1000.0);
    return summary.Problems.isEmpty() ? 0 : 1;
}
