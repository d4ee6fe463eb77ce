#include "selectform.h"

#include "TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>

TEST(StartUp, MainFormChoiceIgnoresCase)
{
    using K = TfrmSelector::TMainFormKind;
    // The whole word has to match, in any case: a longer word that begins with a known one, such
    // as MAINFORM, chooses no form.
    const struct { const char *terminal; K kind; } cases[] = {
        {"MAIN", K::Main}, {"main", K::Main}, {"Main", K::Main}, {"ALT", K::Alternate}, {"alt", K::Alternate},
        {"", K::None}, {"MAINFORM", K::None}, {"alternate", K::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmSelector::KindOf(c.terminal), c.kind) << c.terminal;
}

TEST(StartUp, DayLogNameDoesNotFollowRegionalSettings)
{
    EXPECT_EQ(TfrmSelector::DayLogName("/k", QDate(2026, 1, 9)), "/k/logs/20260109.log");
}

namespace {

// Runs a copy of the kiosk program under a unique file name in its own
// folder, so it can replace no other running instance. A program that keeps
// running (a main form was chosen) is ended once its day log or its error
// output holds Until.
struct KioskRun {
    QTemporaryDir dir;
    QString exe;
    QString stdErr;
    int exitCode = -1;

    /// Prepare may lay out the program's folder before it starts.
    explicit KioskRun(const QByteArray &ini, const QByteArray &until = {},
                      const std::function<void(const QDir &)> &prepare = {})
    {
        const QString name = "tervane_t" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        exe = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(TERVANE_BIN_DIR "/tervane", exe));
        QFile f(dir.filePath(name + ".ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        if (prepare)
            prepare(QDir(dir.path()));
        QProcess p;
        p.setProgram(exe);
        p.setWorkingDirectory("/");
        p.start();
        QByteArray errors;
        if (!until.isEmpty()) {
            const auto seen = [&] { return DayLog().contains(until) || errors.contains(until); };
            for (int i = 0; i < 200 && !seen() && p.state() != QProcess::NotRunning; ++i) {
                p.waitForFinished(100);
                errors += p.readAllStandardError();
            }
            EXPECT_TRUE(seen()) << until.toStdString();
            if (p.state() != QProcess::NotRunning)
                p.kill();
        }
        EXPECT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(20000));
        stdErr = QString::fromLocal8Bit(errors + p.readAllStandardError());
        exitCode = p.exitCode();
    }

    QByteArray DayLog() const
    {
        // A log that cannot be opened reads as empty, so the checks on its contents fail.
        QFile f(TfrmSelector::DayLogName(dir.path(), QDate::currentDate()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(StartUp, WrongTerminalSaysSoAndStillOpensTheDayLog)
{
    for (const QByteArray &ini : {QByteArray("[Options]\nTerminal=kiosk\n"), QByteArray("[Options]\nTerminal=\n"),
                                 QByteArray()}) {
        KioskRun run(ini);
        EXPECT_TRUE(run.stdErr.contains("Wrong ini param: 'Options/Terminal'")) << run.stdErr.toStdString();
        EXPECT_TRUE(run.DayLog().contains("Wrong ini param: 'Options/Terminal'"));
        EXPECT_EQ(run.exitCode, 1); // a start that failed, for whoever started it
    }
}

TEST(StartUp, UnwritableLogFolderIsToldOnTheErrorOutput)
{
    // A plain file where the log folder belongs.
    KioskRun run("[Options]\nTerminal=Alt\n", "[Log] cannot write the day log", [](const QDir &dir) {
        QFile blocker(dir.filePath("logs"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    });
    EXPECT_TRUE(run.stdErr.contains("[Log] cannot write the day log " + run.dir.filePath("logs/")))
        << run.stdErr.toStdString();
}

// Either form runs until it is closed (their own tests drive them); the day
// log names the one chosen.
TEST(StartUp, ChosenFormIsNamedInTheDayLog)
{
    KioskRun alt("[Options]\nTerminal=ALT\n", "TfrmAlternate");
    const QByteArray log = alt.DayLog();
    EXPECT_TRUE(log.startsWith(QByteArray(60, '-') + "\r\n"));
    EXPECT_TRUE(TextCodec::FromAnsi(log).contains("TfrmAlternate")) << log.toStdString();
}

TEST(StartUp, BadValueElsewhereKeepsTheFormChoiceAndIsLogged)
{
    KioskRun run("[Options]\nTerminal=Alt\n[Alerts]\nAlertInterval=-1\n", "TfrmAlternate");
    const QString log = TextCodec::FromAnsi(run.DayLog());
    EXPECT_TRUE(log.contains("TfrmAlternate")) << log.toStdString();
    EXPECT_FALSE(log.contains("Wrong ini param")) << log.toStdString();
    EXPECT_TRUE(log.contains("AlertInterval")) << log.toStdString();
}
