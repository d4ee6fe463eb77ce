/*
 * Checks that orders survive the sudden death of the process that stored them. A child process
 * stores a bill order and a pay order, prints their ids and is killed without any shutdown; the
 * test then opens the folder it left behind and reads both orders by those ids. One test moves the
 * folder in between, the other opens it in place.
 */
#include "DataBaseFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

/// Runs db_child's "store" on Folder and kills it once the orders are in; the ids stored.
QStringList StoreAndKill(const QString &folder)
{
    QProcess child;
    child.start(TERVANE_DB_CHILD, {folder, "store"});
    EXPECT_TRUE(child.waitForStarted(10000));
    QByteArray line;
    // Output can arrive in pieces, so it is collected up to the line end. The loop also ends when
    // the child dies or after 300 waits of 100 ms.
    for (int i = 0; i < 300 && !line.contains('\n') && child.state() != QProcess::NotRunning; ++i) {
        child.waitForReadyRead(100);
        line += child.readAllStandardOutput();
    }
    child.kill(); // SIGKILL: no shutdown of the server, no flush of anything
    child.waitForFinished(10000);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    const QStringList words = QString::fromLatin1(line).trimmed().split(' ');
    // Expected is "stored" followed by two ids. ASSERT cannot be used in a function that returns a
    // value, so the failure is added by hand and the empty list stops the caller.
    if (words.size() != 3 || words[0] != "stored") {
        ADD_FAILURE() << line.toStdString();
        return {};
    }
    return words.mid(1);
}

} // namespace

TEST_F(DataBaseTest, FolderMovedAfterACrashStillRecovers)
{
    const QStringList ids = StoreAndKill(m_dir.filePath("before"));
    ASSERT_EQ(ids.size(), 2);
    // Copied away after the crash, the first place gone.
    ASSERT_TRUE(QDir(m_dir.path()).rename("before", "after"));

    m_db = std::make_unique<TDataBaseMan>(m_dir.filePath("after"));
    EXPECT_EQ(m_db->GetBillOrder(ids[0].toInt()).GlobalOrderID, 4242);
    EXPECT_EQ(m_db->GetPayOrder(ids[1].toInt()).PayedSumm, 120000);
    // Recovery must not recreate the old place from a path remembered in the database files.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("before")));
}

TEST_F(DataBaseTest, OrdersSurviveAKilledProcess)
{
    QProcess child;
    child.start(TERVANE_DB_CHILD, {m_dir.path(), "store"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray line;
    for (int i = 0; i < 300 && !line.contains('\n'); ++i) {
        child.waitForReadyRead(100);
        line += child.readAllStandardOutput();
        ASSERT_NE(child.state(), QProcess::NotRunning) << child.readAllStandardError().toStdString();
    }
    const QStringList words = QString::fromLatin1(line).trimmed().split(' ');
    ASSERT_EQ(words.size(), 3) << line.toStdString();
    ASSERT_EQ(words[0], "stored");
    child.kill(); // SIGKILL: no shutdown of the server, no flush of anything
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    TDataBaseMan &db = Open();
    const TLocalBillOrder bill = db.GetBillOrder(words[1].toInt());
    EXPECT_EQ(bill.State, bosConfirmed);
    EXPECT_EQ(bill.GlobalOrderID, 4242);
    EXPECT_EQ(bill.Summ, 250000);
    const TLocalPayOrder pay = db.GetPayOrder(words[2].toInt());
    EXPECT_EQ(pay.State, posPaid);
    EXPECT_EQ(pay.PayedSumm, 120000);
    // At 1, InnoDB flushes its log at each commit, so a committed order does not depend on a clean
    // shutdown.
    EXPECT_EQ(Sql().Query("SELECT @@innodb_flush_log_at_trx_commit, @@sql_mode")[0],
              (TSqlRow{1u, "STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"}));
}
