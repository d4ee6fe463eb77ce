/*
 * Checks what the database manager leaves on disk and in the log when it opens a folder. The first
 * test compares a newly created database, read through a second connection, with the tables of
 * expected columns, indexes and starting rows below. The others prepare a folder in a particular
 * state before opening it: a message file already there, a blocked database folder, damaged engine
 * files or a deleted database. They then read the day log for what was reported. The last test
 * needs no database and checks only how dates are written.
 */
#include "DataBaseFixture.h"

#include "DayCountTime.h"
#include "ServicePassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <bit>

namespace {

// SQL NULL becomes "-", which keeps it apart from an empty text. In the expected columns "-" marks
// a NOT NULL column without a default, while a nullable one without a value of its own shows the
// word NULL, which the server delivers as text.
QString Cell(const QVariant &v) { return v.isNull() ? QStringLiteral("-") : v.toString(); }

/// Every column as "name type nullable default extra" ("-" = no default), in table order.
const QMap<QString, QStringList> ExpectedColumns = {
    {"billorders",
     {"ID|int(10) unsigned|NO|-|auto_increment", "UserId|int(10) unsigned|NO|-|", "Summ|int(10) unsigned|YES|0|",
      "State|smallint(5) unsigned|YES|0|", "GlobalOrderID|int(10) unsigned|YES|0|", "Created|datetime|NO|-|",
      "Modified|datetime|NO|-|", "Reserved1|int(11)|YES|0|", "Reserved2|int(11)|YES|0|", "Reserved3|int(11)|YES|0|"}},
    {"billstat",
     {"id|int(10) unsigned|NO|-|auto_increment", "Count|smallint(5) unsigned|YES|0|", "Sum|int(10) unsigned|YES|0|",
      "Limit|smallint(5) unsigned|YES|0|", "SumLimit|int(10) unsigned|YES|0|", "Reserved1|int(11)|YES|0|",
      "Reserved2|int(11)|YES|0|", "Reserved3|int(11)|YES|0|"}},
    {"deffered_commands",
     {"GlobalID|int(11)|NO|-|", "ReceivedTime|datetime|NO|'2012-01-01 00:00:00'|",
      "ExpiresTime|datetime|NO|'2012-01-01 00:00:00'|", "Command|int(11)|YES|0|", "Param1|int(11)|YES|0|",
      "Param2|int(11)|YES|0|", "Completed|tinyint(1)|YES|0|", "ErrorCode|int(11)|YES|-1|", "Expired|tinyint(1)|YES|0|",
      "ClientStatus|int(11)|YES|0|", "ClientData|blob|YES|NULL|"}},
    {"dispstat",
     {"id|int(10) unsigned|NO|-|auto_increment", "Nominal|smallint(5) unsigned|YES|0|", "Putted|int(10) unsigned|YES|0|",
      "Requested|int(10) unsigned|YES|0|", "Dispensed|int(10) unsigned|YES|0|", "Rejected|int(10) unsigned|YES|0|",
      "Cassette|tinyint(3) unsigned|YES|0|", "MaxPut|int(11)|YES|0|", "Reserved2|int(11)|YES|0|",
      "Reserved3|int(11)|YES|0|"}},
    {"incassation",
     {"id|int(10) unsigned|NO|-|auto_increment", "Date|datetime|NO|-|", "DispNominal|smallint(5) unsigned|YES|0|",
      "DispDispensed|smallint(5) unsigned|YES|0|", "DispRejected|smallint(5) unsigned|YES|0|",
      "DispRest|smallint(5) unsigned|YES|0|", "DispRestSum|int(10) unsigned|YES|0|",
      "BillCount|smallint(5) unsigned|YES|0|", "BillSum|int(10) unsigned|YES|0|",
      "NewDispNominal|smallint(5) unsigned|YES|0|", "NewDispCount|smallint(5) unsigned|YES|0|",
      "IncassType|tinyint(3) unsigned|YES|0|", "Reserved1|int(10) unsigned|YES|0|", "Reserved2|int(10) unsigned|YES|0|",
      "Reserved3|int(10) unsigned|YES|0|"}},
    {"option",
     {"ID|int(10) unsigned|NO|-|auto_increment", "Version|char(5)|YES|''|", "SystemLogin|char(20)|YES|''|",
      "SystemPassword|char(100)|YES|''|", "BankLimitTresh|int(10) unsigned|YES|0|",
      "WebTarif|smallint(5) unsigned|YES|0|", "LogoutEnabled|tinyint(1)|YES|1|",
      "LogoutInterval|int(10) unsigned|YES|0|", "PayLimit|int(10) unsigned|YES|0|",
      "PayLimitInterval|smallint(5) unsigned|YES|0|", "Reserved1|int(11)|YES|0|", "Reserved2|int(11)|YES|0|",
      "Reserved3|int(11)|YES|0|", "Reserved4|int(11)|YES|0|", "Reserved5|int(11)|YES|0|", "Reserved6|int(11)|YES|0|",
      "Reserved7|int(11)|YES|0|"}},
    {"payorders",
     {"ID|int(10) unsigned|NO|-|auto_increment", "UserID|int(10) unsigned|NO|-|", "QuerySumm|int(10) unsigned|YES|0|",
      "PayedSumm|int(10) unsigned|YES|0|", "State|smallint(5) unsigned|YES|0|", "GlobalOrderID|int(10) unsigned|YES|0|",
      "Created|datetime|NO|-|", "Modified|datetime|NO|-|", "Reserved1|int(11)|YES|0|", "Reserved2|int(11)|YES|0|",
      "Reserved3|int(11)|YES|0|"}},
    {"pinpayoutorders",
     {"ID|int(10) unsigned|NO|-|auto_increment", "UserID|int(10) unsigned|NO|-|", "QuerySumm|int(10) unsigned|NO|-|",
      "State|smallint(5) unsigned|NO|-|", "GlobalOrderID|int(10) unsigned|NO|-|", "Created|datetime|YES|NULL|",
      "Modified|datetime|NO|-|", "Phone|char(20)|NO|-|", "Reserved1|int(11) unsigned|YES|0|",
      "Reserved2|int(11) unsigned|YES|0|", "Pin|bigint(20) unsigned|YES|0|"}},
};

/// Table: engine, collation, first auto-increment value, comment; then its indexes.
const QMap<QString, QString> ExpectedTables = {
    {"billorders", "InnoDB|latin1_swedish_ci|1|прием средств|PRIMARY(ID) StateInd(State)"},
    {"billstat", "InnoDB|latin1_swedish_ci|2|bill acceptor statistic|PRIMARY(id)"},
    {"deffered_commands", "InnoDB|utf8mb3_general_ci|-||Completed(Completed) PRIMARY(GlobalID)"},
    {"dispstat", "InnoDB|latin1_swedish_ci|3|dispenser statistic|PRIMARY(id)"},
    {"incassation", "InnoDB|latin1_swedish_ci|1||PRIMARY(id)"},
    {"option", "InnoDB|latin1_swedish_ci|2||PRIMARY(ID)"},
    {"payorders", "InnoDB|latin1_swedish_ci|1|выдача средств|PRIMARY(ID) StateInd(State)"},
    {"pinpayoutorders", "InnoDB|latin1_swedish_ci|56||PRIMARY(ID)"},
};

} // namespace

TEST_F(DataBaseTest, FirstStartCreatesTheWholeSchema)
{
    // Taken on both sides of Open, so the creation stamp checked further down has to lie between
    // the two.
    const double before = ToDayCount(QDateTime::currentDateTime());
    TDataBaseMan &db = Open();
    const double after = ToDayCount(QDateTime::currentDateTime());

    EXPECT_TRUE(QFileInfo(m_dir.filePath("data/kiosk")).isDir());
    // The message file on disk must be the built-in one byte for byte, not merely present.
    QFile message(m_dir.filePath("share/english/errmsg.sys")), resource(":/ERRMSG");
    ASSERT_TRUE(message.open(QIODevice::ReadOnly) && resource.open(QIODevice::ReadOnly));
    EXPECT_EQ(message.readAll(), resource.readAll());
    EXPECT_TRUE(LogLines().contains("LocalDB: restore \"BLANKDB\""));
    for (const QString &line : LogLines())
        EXPECT_FALSE(line.contains("DATA LOST")) << line.toStdString(); // a first start loses nothing

    // The schema is read over a separate connection, so the checks see what the server holds and
    // not what the manager believes it wrote.
    TSqlConnection &sql = Sql();
    // This loop visits only the expected tables. A table too many would slip past it and is caught
    // by the count of 8 after the loop.
    for (auto it = ExpectedColumns.begin(); it != ExpectedColumns.end(); ++it) {
        QStringList columns;
        for (const TSqlRow &r : sql.Query("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA "
                                          "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'kiosk' AND "
                                          "TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                                          {it.key()}))
            columns << QStringList{Cell(r[0]), Cell(r[1]), Cell(r[2]), Cell(r[3]), Cell(r[4])}.join(u'|');
        // Whole lists are compared, so a missing, additional or reordered column fails as well as
        // a changed type.
        EXPECT_EQ(columns, it.value()) << it.key().toStdString();

        // The next auto-increment value depends on the starting rows: billstat has one row and
        // stands at 2, dispstat has two and stands at 3. deffered_commands has no such column, so
        // its value is NULL and shows as "-".
        const TSqlRows table = sql.Query("SELECT ENGINE, TABLE_COLLATION, AUTO_INCREMENT, TABLE_COMMENT FROM "
                                         "information_schema.TABLES WHERE TABLE_SCHEMA = 'kiosk' AND TABLE_NAME = ?",
                                         {it.key()});
        // The lines below read table[0], so a missing table has to end the test here.
        ASSERT_EQ(table.size(), 1);
        QStringList indexes;
        // One row per index, with its columns joined in index order and the indexes sorted by
        // name, so billorders gives "PRIMARY(ID) StateInd(State)".
        for (const TSqlRow &r : sql.Query("SELECT INDEX_NAME, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM "
                                          "information_schema.STATISTICS WHERE TABLE_SCHEMA = 'kiosk' AND "
                                          "TABLE_NAME = ? GROUP BY INDEX_NAME ORDER BY INDEX_NAME",
                                          {it.key()}))
            indexes << Cell(r[0]) + '(' + Cell(r[1]) + ')';
        const QString got = QStringList{Cell(table[0][0]), Cell(table[0][1]), Cell(table[0][2]), Cell(table[0][3]),
                                        indexes.join(' ')}
                                .join(u'|');
        EXPECT_EQ(got, ExpectedTables.value(it.key())) << it.key().toStdString();
    }
    EXPECT_EQ(sql.Query("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'kiosk'")[0][0].toInt(), 8);

    // Initial rows.
    EXPECT_EQ(sql.Query("SELECT id, Count, Sum, `Limit`, SumLimit, Reserved1, Reserved2, Reserved3 FROM billstat"),
              (TSqlRows{{1u, 0u, 0u, 200u, 0u, 0, 0, 0}}));
    // Without ORDER BY the server may return the two rows in either order. They start with nominal
    // 50 in cassette 0 and nominal 100 in cassette 1.
    const TSqlRows disp = sql.Query("SELECT id, Nominal, Putted, Requested, Dispensed, Rejected, Cassette, MaxPut, "
                                    "Reserved2, Reserved3 FROM dispstat ORDER BY id");
    EXPECT_EQ(disp, (TSqlRows{{1u, 50u, 0u, 0u, 0u, 0u, 0u, 0, 0, 0}, {2u, 100u, 0u, 0u, 0u, 0u, 1u, 0, 0, 0}}));
    // OPTION is a reserved word in SQL, so the table name needs its backticks. Five unused columns
    // are added into one value, which is NULL instead of 0 if any of them is NULL.
    const TSqlRows option = sql.Query("SELECT ID, Version, SystemLogin, SystemPassword, BankLimitTresh, WebTarif, "
                                      "LogoutEnabled, LogoutInterval, PayLimit, PayLimitInterval, Reserved1, Reserved2, "
                                      "Reserved3 + Reserved4 + Reserved5 + Reserved6 + Reserved7 FROM `option`");
    ASSERT_EQ(option.size(), 1);
    const TSqlRow &o = option[0];
    // Columns 3, 10 and 11 are left out of the comparison: the password hash and the two halves of
    // the creation stamp have no fixed value and are checked on their own below.
    EXPECT_EQ((TSqlRow{o[0], o[1], o[2], o[4], o[5], o[6], o[7], o[8], o[9], o[12]}),
              (TSqlRow{1u, "1.00", "systemlogin", 2000000u, 200u, 1, 1800u, 1000000u, 60u, 0}));
    // Only the hash is stored, so the password is confirmed through Check and not by comparing
    // texts.
    EXPECT_TRUE(ServicePassword::IsHashed(o[3].toString()));
    EXPECT_TRUE(ServicePassword::Check("q7wm2kd93x", o[3].toString()));
    // A table name cannot be bound as a query parameter, so it is put into the text. The names
    // come from this fixed list.
    for (const auto *table : {"billorders", "payorders", "pinpayoutorders", "incassation", "deffered_commands"})
        EXPECT_EQ(sql.Query(QString("SELECT COUNT(*) FROM `%1`").arg(table))[0][0].toInt(), 0) << table;

    // The stamp is the bit pattern of the creation time, halves in Reserved1 (low) and Reserved2 (high).
    const quint64 stamp = (quint64(quint32(o[11].toInt())) << 32) | quint32(o[10].toInt());
    // The halves sit in signed columns and may read as negative. Each passes through quint32
    // first: a low half of -1 becomes 0xFFFFFFFF, where widening it directly would set all the
    // upper bits as well. bit_cast then takes the 64 bits as a double unchanged.
    const double created = std::bit_cast<double>(stamp);
    // The day count is measured in days, so 1.0 / 86400 allows one second of rounding on either
    // side.
    EXPECT_GE(created, before - 1.0 / 86400);
    EXPECT_LE(created, after + 1.0 / 86400);
    EXPECT_EQ(db.DatabaseStamp(), stamp);

    // The manager's own reading of the row must agree with the direct query. The password comes
    // back as the stored hash, not as plain text.
    TKioskDBOptions read;
    db.ReadOptions(read);
    EXPECT_EQ(read.Version, "1.00");
    EXPECT_EQ(read.SystemLogin, "systemlogin");
    EXPECT_EQ(read.SystemPassword, o[3].toString());
    EXPECT_EQ(read.BankLimitTresh, 2000000);
}

TEST_F(DataBaseTest, ExistingMessageFileIsLeftAlone)
{
    StartServerOnly(); // writes the message file
    const QString path = m_dir.filePath("share/english/errmsg.sys");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Thirty days back is far enough that a rewritten file, stamped with the current time, could
    // not be mistaken for the old one.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    // QFile::setFileTime works only on an open file, so the time is set before the close.
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    Open();
    // Compared in whole seconds, because not every file system keeps the finer part of a time
    // stamp.
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

TEST_F(DataBaseTest, FailedOpenIsReportedAndLogged)
{
    // A file where the database folder belongs: the server cannot use it.
    QDir(m_dir.path()).mkpath("data");
    QFile blocker(m_dir.filePath("data/kiosk"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        Open();
        // Reached only if Open did not throw. Without it the test would go on to the log checks as
        // if the failure had been reported.
        FAIL() << "opened";
    } catch (const EDataBaseMan &e) {
        // The caller gets one general sentence, while the cause goes to the log as an ESqlError
        // line. Both halves are checked, the second one below.
        EXPECT_EQ(e.Message(), "Ошибка подключения к базе данных");
    }
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("ESqlError\t")) << lines.last().toStdString();
}

TEST_F(DataBaseTest, ServerThatDoesNotStartIsLoggedWithTheEnginesReason)
{
    // Engine files that are no engine files.
    QDir(m_dir.path()).mkpath("data");
    // ibdata1 is InnoDB's system tablespace. Filled with one repeated byte it has a plausible size
    // but no valid page, so the engine refuses to start on it.
    QFile junk(m_dir.filePath("data/ibdata1"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(65536, '\x5A'));
    junk.close();
    // Unlike the blocked folder above, the server itself does not come up here, yet callers still
    // see the same exception type.
    EXPECT_THROW(Open(), EDataBaseMan);
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    const QString line = lines.last();
    // The line must name the folder the test passed in and then go on with a reason, so that
    // somebody reading only the log knows which database is meant.
    EXPECT_TRUE(line.startsWith("ESqlError\tThe database server did not start in " + m_dir.path() + ": "))
        << line.toStdString();
    EXPECT_TRUE(line.contains("InnoDB")) << line.toStdString(); // the engine's own words
    // A path through /proc/self means something only inside the running process, so it must not
    // turn up in a log that is read later.
    EXPECT_FALSE(line.contains("/proc/self")) << line.toStdString();
}

TEST_F(DataBaseTest, DatabaseFolderThatVanishedIsLoggedAsALoss)
{
    QProcess child;
    // A separate process creates the database and ends normally. The complete folder is then left
    // behind without a server having run in this process, and its files can be changed before
    // Open.
    child.start(TERVANE_DB_CHILD, {m_dir.path(), "open"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    // Only the database's own folder goes; the engine's files beside it stay. That separates this
    // case from a first start, which finds neither and must not report a loss.
    ASSERT_TRUE(QDir(m_dir.filePath("data/kiosk")).removeRecursively());

    Open();
    const QStringList lines = LogLines();
    // Searched by prefix, because the rest of the line holds the path of the temporary folder,
    // which differs from run to run.
    const auto lost = std::find_if(lines.begin(), lines.end(),
                                   [](const QString &l) { return l.startsWith("LocalDB: DATA LOST: "); });
    // Stops the test before lost is dereferenced, since the end iterator points at no line.
    ASSERT_NE(lost, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(lost->contains(m_dir.filePath("data/kiosk") + " has vanished")) << lost->toStdString();
    // After reporting the loss the manager still creates an empty database, just as on a first
    // start, so the kiosk can go on working.
    EXPECT_TRUE(lines.contains("LocalDB: restore \"BLANKDB\""));
}

TEST_F(DataBaseTest, DateTextHasOneFixedForm)
{
    // Arabic as used in Egypt writes numbers with other digits, so a date formed through the
    // default locale would differ from the expected text.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // Single digits are padded to two, so 9:05:04 becomes 09:05:04. At exactly midnight the time
    // is left out and only the date remains; code that reads these texts has to accept both
    // lengths.
    const struct {
        QDateTime time;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)), "2024-03-07 09:05:04"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "2024-12-31 23:59:59"},
        {QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "2024-03-07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDataBaseMan::DateText(c.time), c.text);
    // The default locale holds for the whole process, so the C locale is set before leaving. The
    // loop uses EXPECT, which does not return early, so this line is reached after a mismatch too.
    QLocale::setDefault(QLocale::c());
}
