/*
 * Has a child process store a bill order and a pay order, kills it while it is still running, then
 * opens the same folder here and expects both orders in their last state.
 */
#include "DataBaseFixture.h"

#include <QProcess>

TEST_F(DataBaseTest, OrdersSurviveAKilledProcess)
{
    QProcess child;
    child.start(TERVANE_DB_CHILD, {m_dir.path(), "store"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray line;
    // Waits up to 300 times 100 ms for the child's one line, "stored" and two order ids; a child
    // that ends early fails at once.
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
    // With the value 1 InnoDB flushes its log at every commit, which this test depends on.
    EXPECT_EQ(Sql().Query("SELECT @@innodb_flush_log_at_trx_commit, @@sql_mode")[0],
              (TSqlRow{1u, "STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"}));
}
