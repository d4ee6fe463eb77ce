#pragma once
// The randomised kill test of the money core. An office runs in a child
// process (tests/office/child/MoneyChild.cpp) on a CashCode and an LCDM-2000
// simulator and a back-office server that books each order once, all kept
// here in the parent. A player pays notes in and takes money out while the
// child is killed (SIGKILL) at a random instant, and sometimes again during
// its restart. The next start recovers; what it keeps as uncertain is
// checked against the simulators and settled as an operator would, from what
// the cashbox and the cassettes really hold. After each round every note in
// the cashbox is credited once, and every note out of the dispenser is booked
// once: nothing lost, doubled or booked beyond what was paid.
#include <QString>
#include <QStringList>

#include <functional>

struct TMoneyKillSummary {
    int Rounds = 0;
    int Kills = 0;
    /// Money checked over all rounds, kopecks.
    qint64 CashboxValue = 0;
    qint64 Credited = 0;
    qint64 CashOut = 0;
    qint64 Debited = 0;
    /// Uncertain outcomes the office kept, and how the operator settled them.
    int UncertainNotes = 0;
    int UncertainNotesInCashbox = 0;
    int UncertainPayouts = 0;
    qint64 UncertainPaid = 0;
    /// Orders the server was sent again after it had booked them (answered, not booked).
    int Repeats = 0;
    /// Every broken rule, with the round and what was found.
    QStringList Problems;
};

class TMoneyKillRig {
public:
    /// ChildProgram is the money_child executable.
    TMoneyKillRig(const QString &childProgram, quint32 seed);

    /// Runs the rounds, writing a line per kill and per round to Out.
    TMoneyKillSummary Run(int rounds, const std::function<void(const QString &line)> &out);

private:
    QString m_child;
    quint32 m_seed;
};
