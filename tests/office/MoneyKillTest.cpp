// The money core under random kills: the office in a child process is killed
// (SIGKILL) at random instants while a player pays in and takes out, and
// sometimes again as it restarts; after each round every note in the cashbox
// is credited once and every note out of the dispenser booked once, what the
// office could not know having been kept as uncertain and settled from the
// simulators' count. A few rounds here; bench/moneykill_bench runs as many as
// one asks. TERVANE_KILL_SEED repeats a run.
#include "MoneyKillRig.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(MoneyKill, RandomKillsLoseDoubleAndOverbookNothing)
{
    bool fixed = false;
    const quint32 seed = qgetenv("TERVANE_KILL_SEED").toUInt(&fixed);
    const quint32 used = fixed ? seed : QRandomGenerator::system()->generate();
    std::printf("kill test seed %u (TERVANE_KILL_SEED=%u repeats it)\n", used, used);
    TMoneyKillRig rig(QStringLiteral(TERVANE_MONEY_CHILD), used);
    const TMoneyKillSummary summary = rig.Run(3, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    EXPECT_TRUE(summary.Problems.isEmpty()) << "seed " << used << ":\n" << qPrintable(summary.Problems.join(u'\n'));
    EXPECT_EQ(summary.Rounds, 3);
    EXPECT_GE(summary.Kills, 3);
}

} // namespace
