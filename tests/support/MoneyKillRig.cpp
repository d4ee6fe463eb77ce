/*
 * Kills a working child process at random moments, then compares the totals of the simulated
 * devices with what the bank has booked. TRun owns the simulators, the server and the bank for a
 * whole run, so their totals add up over the rounds while children come and go. TMoneyKillRig::Run
 * needs SetUp first, then a loading CheckAndSettle as round 0, then for each round one or two
 * calls of WorkAndKill followed by CheckAndSettle. Parent and child meet in one temporary
 * directory, which holds the INI file, the log and the verdicts, and through words on the child's
 * standard output. Sums are kept in kopecks; the simulators' totals are multiplied by 100 to
 * match.
 */
#include "MoneyKillRig.h"

#include "CCNetSimulator.h"
#include "EventWait.h"
#include "PuloonSimulator.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"
#include "TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <numeric>

namespace {

constexpr int kBillPort = 3;
constexpr int kDispPort = 4;
const QString kTerminal = QStringLiteral("00-11-22-33-44-55");
constexpr quint8 kIdling = 0x14;
constexpr quint8 kNote100 = 2; // bill types of the simulator's table
constexpr quint8 kNote500 = 3;

// One outcome the check child could not decide, read from an UNCERTAIN line: Note is true for a
// note and false for a payout. UserId stays 0 when the line names no user, and that decides below
// whether a found note counts as credited or as unclaimed.
struct TOutcome {
    bool Note = true;
    qint32 Id = 0;
    qint32 Amount = 0;
    qint32 UserId = 0;
};

// The qint64 start value makes accumulate add in 64 bits; a plain 0 would add in int.
qint64 Sum(const QMap<qint32, qint32> &booked)
{
    return std::accumulate(booked.cbegin(), booked.cend(), qint64(0));
}

// For messages only: the division drops odd kopecks, so 50050 shows as 500. The checks compare the
// full amounts.
QString Money(qint64 kopecks) { return QString::number(kopecks / 100); }

/// The peers of one run and the children it starts.
class TRun {
public:
    // One generator serves the kill times, the child seeds and the notes of Feed. Feed draws as
    // time allows, so a seed repeats the numbers but not which of them goes to which use.
    TRun(const QString &childProgram, quint32 seed, const std::function<void(const QString &)> &out)
        : m_child(childProgram), m_rng(seed), m_out(out), m_disp(TPuloonSimulator::Model::LCDM2000)
    {
        m_clock.start();
    }

    bool SetUp(QString &why);
    /// A child that works until it is killed KillAtMs after its start; the last thing it said.
    QString WorkAndKill(int killAtMs, QString &problem);
    /// The check child: recovery, the report, the operator's verdicts. Problems go to Summary.
    void CheckAndSettle(int round, bool load, TMoneyKillSummary &summary);
    QRandomGenerator &Rng() { return m_rng; }

private:
    void Feed();
    /// Pumps the peers for Ms, or until the child ends or Word is in its output.
    void Pump(QProcess &child, QByteArray &output, int ms, const QByteArray &word = {});
    QString LogTail() const;

    QString m_child;
    QRandomGenerator m_rng;
    std::function<void(const QString &)> m_out;
    QTemporaryDir m_dir;
    TTestOfficeServer m_server;
    // Empty until SetUp has the server listening; CheckAndSettle uses it without a test.
    std::unique_ptr<TTestPlayerBank> m_bank;
    TCCNetSimulator m_sim;
    TPuloonSimulator m_disp;
    QElapsedTimer m_clock;
    // The earliest time on m_clock, in milliseconds, at which Feed puts in another note.
    qint64 m_nextNoteAt = 0;
};

bool TRun::SetUp(QString &why)
{
    if (!m_dir.isValid() || !m_sim.IsOpen() || !m_server.Listen()) {
        why = QStringLiteral("the peers could not be set up");
        return false;
    }
    m_bank = std::make_unique<TTestPlayerBank>(m_server);
    m_bank->SetTerminalId(kTerminal);
    m_bank->State().Balance = 500000;
    // A note takes a few polls into the stacker, the dispenser a while to count
    // its notes out: the windows a kill can fall into are as wide as on a device.
    m_sim.StackingPolls = 3;
    m_disp.ReplyDelayMs = 300;
    m_disp.Cassettes[0] = {100, 300};
    m_disp.Cassettes[1] = {500, 100};
    QFile ini(m_dir.filePath(QStringLiteral("tervane.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        why = QStringLiteral("no INI file");
        return false;
    }
    // Each port number fills two places: 3 gives both BillCom=3 and the key COM3 under [Ports],
    // which leads to the simulator's path. The arg calls fill the lowest marker left, so their
    // order must follow the numbering. The two paths go in by one call, so a percent sign in the
    // first cannot be taken for a marker.
    ini.write(TextCodec::ToAnsi(QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                               "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=cashcode\r\n"
                                               "BillCom=%3\r\nDispenser=LCDM2000\r\nDispCom=%4\r\nPayLimit=1000000\r\n"
                                               "[Ports]\r\nCOM%3=%5\r\nCOM%4=%6\r\n")
                                    .arg(m_server.Port())
                                    .arg(kTerminal)
                                    .arg(kBillPort)
                                    .arg(kDispPort)
                                    .arg(m_sim.PortName(), m_disp.PortPath())));
    // The INI file is flushed and closed as it leaves scope here, before a child is started that
    // reads it.
    return true;
}

void TRun::Feed()
{
    // The player puts a note in whenever the validator is open for one.
    if (m_sim.EnabledMask() != 0 && m_sim.State() == kIdling && m_clock.elapsed() >= m_nextNoteAt) {
        m_sim.InsertNote(m_rng.bounded(2) ? kNote100 : kNote500);
        // The next note comes 150 to 649 ms later, since bounded(500) gives 0 to 499.
        m_nextNoteAt = m_clock.elapsed() + 150 + m_rng.bounded(500);
    }
}

// The peers answer only while events are processed here, so a plain blocking wait on the child
// would leave it without devices or server. Output is added to, not replaced, and Word is sought
// in all of it, so a word split over two reads is still found. Nothing is returned: the caller
// looks at the output or at the child's state to learn why the wait ended.
void TRun::Pump(QProcess &child, QByteArray &output, int ms, const QByteArray &word)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && child.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        Feed();
        output += child.readAllStandardOutput();
        if (!word.isEmpty() && output.contains(word))
            return;
    }
    // Picks up what the child wrote between the last read and its end.
    output += child.readAllStandardOutput();
}

QString TRun::LogTail() const
{
    QFile log(QDir(m_dir.path()).filePath(QStringLiteral("child.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = TextCodec::FromAnsi(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Keeps the last 40 lines: of 100 it starts at 60, and qMax keeps a shorter log from giving a
    // negative start.
    return lines.mid(qMax<qsizetype>(0, lines.size() - 40)).join(u'\n');
}

QString TRun::WorkAndKill(int killAtMs, QString &problem)
{
    QProcess child;
    // The working child gets a random number of its own from the run's generator.
    child.start(m_child, {m_dir.path(), QStringLiteral("work"), QString::number(m_rng.generate())});
    if (!child.waitForStarted(5000)) {
        problem = QStringLiteral("the child did not start");
        return {};
    }
    QByteArray output;
    Pump(child, output, killAtMs);
    // A working child has no proper end but the kill, so one that has stopped is a problem
    // whatever its exit code.
    if (child.state() == QProcess::NotRunning) {
        problem = QStringLiteral("the working child ended by itself (exit %1): %2\n%3\n%4")
                      .arg(child.exitCode())
                      .arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(child.readAllStandardError()), LogTail());
        return {};
    }
    child.kill(); // SIGKILL
    // The child must be gone before the next one starts on the same directory and ports.
    child.waitForFinished(5000);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // Blank output splits into one empty element, so the last line is tested too; the kill then
    // came before the child said anything.
    return lines.isEmpty() || lines.last().isEmpty() ? QStringLiteral("starting") : QString::fromLocal8Bit(lines.last());
}

// Works in two steps with one child. The child reports up to REPORTED, the parent compares the
// books and writes settle.txt, and the child answers DONE. A broken money rule is noted and
// settling still goes on; a child that fails to start, report or settle ends the method early, and
// the totals in Summary keep the values of the round before.
void TRun::CheckAndSettle(int round, bool load, TMoneyKillSummary &summary)
{
    const auto problem = [&](const QString &what) {
        summary.Problems << QStringLiteral("round %1: %2").arg(round).arg(what);
        m_out(QStringLiteral("round %1: PROBLEM %2").arg(round).arg(what));
    };
    QProcess child;
    QStringList args{m_dir.path(), QStringLiteral("check")};
    if (load)
        args << QStringLiteral("load");
    child.start(m_child, args);
    if (!child.waitForStarted(5000)) {
        problem(QStringLiteral("the check child did not start"));
        return;
    }
    QByteArray output;
    Pump(child, output, 90000, "REPORTED");
    // Pump ends alike on the word, on the time limit and on the child's end, so only the output
    // tells which it was.
    if (!output.contains("REPORTED")) {
        problem(QStringLiteral("no report (exit %1): %2\n%3\n%4")
                    .arg(child.exitCode())
                    .arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(child.readAllStandardError()), LogTail()));
        child.kill();
        child.waitForFinished(5000);
        return;
    }

    QList<TOutcome> uncertain;
    qint64 unclaimed = 0;
    // A line "UNCERTAIN note 7 50000 12" gives Id 7, Amount 50000 and UserId 12; without the last
    // word UserId is 0. Lines of another shape are passed over.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> w = line.trimmed().split(' ');
        if (w.size() == 4 && w[0] == "UNCERTAIN")
            uncertain << TOutcome{w[1] == "note", w[2].toInt(), w[3].toInt(), 0};
        else if (w.size() == 5 && w[0] == "UNCERTAIN")
            uncertain << TOutcome{w[1] == "note", w[2].toInt(), w[3].toInt(), w[4].toInt()};
        else if (w.size() == 2 && w[0] == "UNCLAIMED")
            unclaimed = w[1].toLongLong();
    }
    // The device totals are read once and compared again after settling, so the checks rely on no
    // note entering the cashbox or leaving the dispenser in between.
    const qint64 cashbox = m_sim.CashboxValue() * 100;
    const qint64 credited = Sum(m_bank->State().Credited);
    const qint64 cash = qint64(m_disp.PaidAmount()) * 100;
    const qint64 debited = Sum(m_bank->State().Debited);
    qint64 notesInQuestion = 0;
    qint64 payoutsInQuestion = 0;
    QList<TOutcome> notes;
    QList<TOutcome> payouts;
    for (const TOutcome &u : uncertain) {
        (u.Note ? notes : payouts) << u;
        (u.Note ? notesInQuestion : payoutsInQuestion) += u.Amount;
    }
    // Every note in the cashbox is credited, kept unclaimed or in question; none twice.
    if (credited + unclaimed > cashbox)
        problem(QStringLiteral("notes credited beyond the cashbox: cashbox %1, credited %2, unclaimed %3")
                    .arg(Money(cashbox), Money(credited), Money(unclaimed)));
    // With the check above, this keeps the cashbox between two bounds. For a cashbox of 60000,
    // 10000 credited and a note of 50000 in question, the bounds are 10000 and 60000, so nothing
    // is lost; without the note in question, 50000 would be.
    if (cashbox > credited + unclaimed + notesInQuestion)
        problem(QStringLiteral("notes lost: cashbox %1, credited %2, unclaimed %3, uncertain %4")
                    .arg(Money(cashbox), Money(credited), Money(unclaimed), Money(notesInQuestion)));
    // Every note out of the dispenser is booked or in question; nothing booked that did not leave it.
    if (debited > cash)
        problem(QStringLiteral("payouts booked beyond what was paid: paid %1, booked %2").arg(Money(cash), Money(debited)));
    // The same two bounds for payouts: cash lies between what is booked and that plus what is in
    // question.
    if (cash > debited + payoutsInQuestion)
        problem(QStringLiteral("payouts lost: paid %1, booked %2, uncertain %3")
                    .arg(Money(cash), Money(debited), Money(payoutsInQuestion)));

    // The operator's count: which of the notes in question are in the cashbox
    // (any set of them that makes up the difference will do for the money),
    // and how much of the payouts in question left the cassettes.
    qint64 missingInCashbox = cashbox - credited - unclaimed;
    QList<bool> found(notes.size(), false);
    // Tries each subset as a bit mask, at most 65536 of them; with more than 16 notes the search
    // is skipped and none counts as found. For notes of 10000, 50000 and 50000 with 60000 missing,
    // masks 1 and 2 give 10000 and 50000, and mask 3 fits, so the first two are found. With
    // nothing missing, mask 0 fits at once and all are absent.
    if (notes.size() <= 16) {
        for (quint32 mask = 0; mask < (1u << notes.size()); ++mask) {
            qint64 sum = 0;
            for (int i = 0; i < notes.size(); ++i)
                if (mask & (1u << i))
                    sum += notes[i].Amount;
            if (sum == missingInCashbox) {
                for (int i = 0; i < notes.size(); ++i)
                    found[i] = (mask & (1u << i)) != 0;
                break;
            }
        }
    }
    QByteArray verdicts;
    qint64 settledUnclaimed = 0;
    for (int i = 0; i < notes.size(); ++i) {
        verdicts += "note " + QByteArray::number(notes[i].Id) + (found[i] ? " 1\n" : " 0\n");
        if (found[i]) {
            ++summary.UncertainNotesInCashbox;
            // A found note without a user has nobody to be credited to, so the final check expects
            // it among the unclaimed money.
            if (notes[i].UserId <= 0)
                settledUnclaimed += notes[i].Amount;
        }
    }
    // The missing cash is dealt out in list order: with 70000 missing and two payouts of 50000,
    // the first is settled as 50000 and the second as 20000. The floor of zero keeps overbooking,
    // already reported above, from making a negative verdict.
    qint64 missingCash = qMax<qint64>(0, cash - debited);
    for (const TOutcome &p : payouts) {
        const qint64 paid = qMin<qint64>(p.Amount, missingCash);
        missingCash -= paid;
        summary.UncertainPaid += paid;
        verdicts += "payout " + QByteArray::number(p.Id) + ' ' + QByteArray::number(paid) + '\n';
    }
    // Uncertain outcomes are new in each round, so they are added up, unlike the totals assigned
    // at the end.
    summary.UncertainNotes += int(notes.size());
    summary.UncertainPayouts += int(payouts.size());
    // QSaveFile puts the file in place only at commit, so the child finds either no verdicts or
    // all of them.
    QSaveFile file(QDir(m_dir.path()).filePath(QStringLiteral("settle.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(verdicts) < 0 || !file.commit()) {
        problem(QStringLiteral("cannot write the operator's verdicts"));
        return;
    }
    Pump(child, output, 60000, "DONE");
    // DONE can be seen before the process has ended, and its exit code counts only after that.
    child.waitForFinished(5000);
    if (!output.contains("DONE") || child.exitCode() != 0) {
        problem(QStringLiteral("settling failed (exit %1): %2\n%3")
                    .arg(child.exitCode())
                    .arg(QString::fromLocal8Bit(child.readAllStandardError()), LogTail()));
        return;
    }
    // Settled, the books match the devices exactly.
    const qint64 creditedNow = Sum(m_bank->State().Credited);
    const qint64 debitedNow = Sum(m_bank->State().Debited);
    // The bounds have closed to an equality: with nothing left in question, credited, unclaimed
    // and newly unclaimed money must add up to the cashbox.
    if (creditedNow + unclaimed + settledUnclaimed != cashbox)
        problem(QStringLiteral("after settling: cashbox %1, credited %2, unclaimed %3")
                    .arg(Money(cashbox), Money(creditedNow), Money(unclaimed + settledUnclaimed)));
    if (debitedNow != cash)
        problem(QStringLiteral("after settling: paid %1, booked %2").arg(Money(cash), Money(debitedNow)));
    // Assigned, not added: devices and bank already count from the start of the run.
    summary.CashboxValue = cashbox;
    summary.Credited = creditedNow;
    summary.CashOut = cash;
    summary.Debited = debitedNow;
    summary.Repeats = m_bank->State().Repeats;
    // The books shown here are those from before settling, which show what the kill left open.
    m_out(QStringLiteral("round %1: cashbox %2 notes (%3), credited %4, unclaimed %5, uncertain notes %6 (%7, %8 found "
                         "in the cashbox); paid out %9, booked %10, uncertain payouts %11 (%12, %13 paid)")
              .arg(round)
              .arg(m_sim.CashboxNotes())
              .arg(Money(cashbox), Money(credited), Money(unclaimed))
              .arg(notes.size())
              .arg(Money(notesInQuestion))
              .arg(std::count(found.cbegin(), found.cend(), true))
              .arg(Money(cash), Money(debited))
              .arg(payouts.size())
              .arg(Money(payoutsInQuestion), Money(qMax<qint64>(0, cash - debited))));
}

} // namespace

TMoneyKillRig::TMoneyKillRig(const QString &childProgram, quint32 seed) : m_child(childProgram), m_seed(seed) {}

// Stops at the first problem, so the simulators and the books are not driven further from a broken
// state. If SetUp fails, nothing is written to Out and the reason is in Problems alone.
TMoneyKillSummary TMoneyKillRig::Run(int rounds, const std::function<void(const QString &line)> &out)
{
    TMoneyKillSummary summary;
    TRun run(m_child, m_seed, out);
    QString why;
    if (!run.SetUp(why)) {
        summary.Problems << why;
        return summary;
    }
    out(QStringLiteral("seed %1, %2 rounds").arg(m_seed).arg(rounds));
    // The first start makes the database and loads the cassettes; no kill may meet it.
    run.CheckAndSettle(0, true, summary);
    for (int round = 1; round <= rounds && summary.Problems.isEmpty(); ++round) {
        const int kills = run.Rng().bounded(2) == 0 ? 2 : 1;
        // The first kill falls 300 to 5999 ms after the start, while the child works; the second
        // falls 0 to 1499 ms after the next start, with no check child in between.
        for (int k = 0; k < kills && summary.Problems.isEmpty(); ++k) {
            // The second kill meets the restart.
            const int at = k == 0 ? 300 + int(run.Rng().bounded(5700)) : int(run.Rng().bounded(1500));
            QString problem;
            const QString where = run.WorkAndKill(at, problem);
            if (!problem.isEmpty()) {
                summary.Problems << QStringLiteral("round %1: %2").arg(round).arg(problem);
                out(QStringLiteral("round %1: PROBLEM %2").arg(round).arg(problem));
                break;
            }
            // Counted only after a real kill; a child that ended by itself has left the loop.
            ++summary.Kills;
            out(QStringLiteral("round %1: kill %2 at %3 ms (%4)").arg(round).arg(k + 1).arg(at).arg(where));
        }
        if (summary.Problems.isEmpty())
            run.CheckAndSettle(round, false, summary);
        // Set for a round that ended in a problem too, so it tells how far the run came.
        summary.Rounds = round;
    }
    out(QStringLiteral("%1 rounds, %2 kills: cashbox %3, credited %4; paid out %5, booked %6; uncertain: %7 notes "
                       "(%8 found in the cashbox), %9 payouts (%10 paid); %11 orders sent again after booking; %12")
            .arg(summary.Rounds)
            .arg(summary.Kills)
            .arg(Money(summary.CashboxValue), Money(summary.Credited), Money(summary.CashOut), Money(summary.Debited))
            .arg(summary.UncertainNotes)
            .arg(summary.UncertainNotesInCashbox)
            .arg(summary.UncertainPayouts)
            .arg(Money(summary.UncertainPaid))
            .arg(summary.Repeats)
            .arg(summary.Problems.isEmpty() ? QStringLiteral("nothing lost, doubled or overbooked")
                                            : QStringLiteral("%1 PROBLEMS").arg(summary.Problems.size())));
    return summary;
}
