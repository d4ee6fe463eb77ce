/*
 * Starts the database manager on schemas that lag behind and checks that Open brings them up to
 * date without losing rows. Two tests first lay down tables with a script, then call Open, since
 * the patching happens there; the log and information_schema show what it changed. The last test
 * lets a child process do the first start and expects the second to patch nothing. The stamp in
 * the option table runs through all three: it must survive patching and restarts, and is new where
 * that table had to be created.
 */
#include "DataBaseFixture.h"

#include "DayCountTime.h"
#include "ServicePassword.h"

#include <QProcess>

#include <bit>

namespace {

// Returns names in table order, because the tests compare column positions as well as names. A
// table that does not exist gives an empty list, not an error.
QStringList Columns(TSqlConnection &sql, const QString &table)
{
    QStringList names;
    for (const TSqlRow &r : sql.Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                      "'kiosk' AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                                      {table}))
        names << r[0].toString();
    return names;
}

// The search text has no opening bracket, since the rename message expected below has none. Lines
// starting with "LocalDB:" are kept as well, so an exact comparison also fails when a blank
// database was restored, which logs such a line.
QStringList PatchLines(const QStringList &log)
{
    QStringList lines;
    for (const QString &l : log)
        if (l.contains("Patch database]") || l.startsWith("LocalDB:"))
            lines << l;
    return lines;
}

// Tables as an older kiosk has them: no deferred commands, no PIN payouts, a
// collection table without DispNominal, MaxPut still called Reserved1 and the
// service password in the clear.
const char *OlderSchema = R"(
CREATE TABLE `billorders` (`ID` int(10) unsigned NOT NULL AUTO_INCREMENT, `UserId` int(10) unsigned NOT NULL,
  `Summ` int(10) unsigned DEFAULT '0', `State` smallint(5) unsigned DEFAULT '0',
  `GlobalOrderID` int(10) unsigned DEFAULT '0', `Created` datetime NOT NULL, `Modified` datetime NOT NULL,
  `Reserved1` int(11) DEFAULT '0', `Reserved2` int(11) DEFAULT '0', `Reserved3` int(11) DEFAULT '0',
  PRIMARY KEY (`ID`), KEY `StateInd` (`State`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `billorders` VALUES (1, 5, 1000, 0, 0, '2011-03-04 05:06:07', '2011-03-04 05:06:07', 0, 0, 0);
CREATE TABLE `billstat` (`id` int(10) unsigned NOT NULL AUTO_INCREMENT, `Count` smallint(5) unsigned DEFAULT '0',
  `Sum` int(10) unsigned DEFAULT '0', `Limit` smallint(5) unsigned DEFAULT '0', `SumLimit` int(10) unsigned DEFAULT '0',
  `Reserved1` int(11) DEFAULT '0', `Reserved2` int(11) DEFAULT '0', `Reserved3` int(11) DEFAULT '0',
  PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `billstat` VALUES (1, 12, 1200, 300, 0, 0, 0, 0);
CREATE TABLE `dispstat` (`id` int(10) unsigned NOT NULL AUTO_INCREMENT, `Nominal` smallint(5) unsigned DEFAULT '0',
  `Putted` int(10) unsigned DEFAULT '0', `Requested` int(10) unsigned DEFAULT '0',
  `Dispensed` int(10) unsigned DEFAULT '0', `Rejected` int(10) unsigned DEFAULT '0',
  `Cassette` tinyint(3) unsigned DEFAULT '0', `Reserved1` int(11) DEFAULT '0', `Reserved2` int(11) DEFAULT '0',
  `Reserved3` int(11) DEFAULT '0', PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `dispstat` VALUES (1, 50, 100, 0, 0, 0, 0, 7, 0, 0), (2, 100, 100, 0, 0, 0, 1, 8, 0, 0);
CREATE TABLE `incassation` (`id` int(10) unsigned NOT NULL AUTO_INCREMENT, `Date` datetime NOT NULL,
  `DispDispensed` smallint(5) unsigned DEFAULT '0', `DispRejected` smallint(5) unsigned DEFAULT '0',
  `DispRest` smallint(5) unsigned DEFAULT '0', `DispRestSum` int(10) unsigned DEFAULT '0',
  `BillCount` smallint(5) unsigned DEFAULT '0', `BillSum` int(10) unsigned DEFAULT '0',
  `NewDispNominal` smallint(5) unsigned DEFAULT '0', `NewDispCount` smallint(5) unsigned DEFAULT '0',
  `IncassType` tinyint(3) unsigned DEFAULT '0', `Reserved1` int(10) unsigned DEFAULT '0',
  `Reserved2` int(10) unsigned DEFAULT '0', `Reserved3` int(10) unsigned DEFAULT '0',
  PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `incassation` (`Date`, `BillCount`, `BillSum`) VALUES ('2011-01-01 10:00:00', 5, 500);
CREATE TABLE `option` (`ID` int(10) unsigned NOT NULL AUTO_INCREMENT, `Version` char(5) DEFAULT '',
  `SystemLogin` char(20) DEFAULT '', `SystemPassword` char(20) DEFAULT '', `BankLimitTresh` int(10) unsigned DEFAULT '0',
  `WebTarif` smallint(5) unsigned DEFAULT '0', `LogoutEnabled` tinyint(1) DEFAULT '1',
  `LogoutInterval` int(10) unsigned DEFAULT '0', `PayLimit` int(10) unsigned DEFAULT '0',
  `PayLimitInterval` smallint(5) unsigned DEFAULT '0', `Reserved1` int(11) DEFAULT '0', `Reserved2` int(11) DEFAULT '0',
  `Reserved3` int(11) DEFAULT '0', `Reserved4` int(11) DEFAULT '0', `Reserved5` int(11) DEFAULT '0',
  `Reserved6` int(11) DEFAULT '0', `Reserved7` int(11) DEFAULT '0', PRIMARY KEY (`ID`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `option` VALUES (1, '1.00', 'oper', 'old''pass\\word', 500000, 200, 1, 1800, 1000000, 60, -1234567, 1088000000, 0, 0, 0, 0, 0);
CREATE TABLE `payorders` (`ID` int(10) unsigned NOT NULL AUTO_INCREMENT, `UserID` int(10) unsigned NOT NULL,
  `QuerySumm` int(10) unsigned DEFAULT '0', `PayedSumm` int(10) unsigned DEFAULT '0',
  `State` smallint(5) unsigned DEFAULT '0', `GlobalOrderID` int(10) unsigned DEFAULT '0',
  `Created` datetime NOT NULL, `Modified` datetime NOT NULL, `Reserved1` int(11) DEFAULT '0',
  `Reserved2` int(11) DEFAULT '0', `Reserved3` int(11) DEFAULT '0',
  PRIMARY KEY (`ID`), KEY `StateInd` (`State`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
)";

} // namespace

// The script supplies six of the eight tables, so two are created whole, while incassation,
// dispstat and option are altered in place. Its Reserved1 and Reserved2 in option carry the stamp.
// The low half, -1234567, is 4293732729 as an unsigned 32-bit value; it has to be converted before
// it is widened, or its sign bits would overwrite the high half, 1088000000.
TEST_F(DataBaseTest, OlderSchemaIsBroughtUpToDate)
{
    Sql().RunScript(OlderSchema);
    TDataBaseMan &db = Open();

    // Compared as one list, so wording, number and order all count: missing tables first, then
    // columns. The change of the password column is not among the expected lines.
    EXPECT_EQ(PatchLines(LogLines()),
              (QStringList{
                  "[Patch database] table `deffered_commands` not found; create one.",
                  "[Patch database] table `pinpayoutorders` not found; create one.",
                  "[Patch database] field `DispNominal` in table `incassation` not found; create one.",
                  "Patch database] field `MaxPut` in table `dispstat` not found, but `Reserved1` found; rename "
                  "`Reserved1` to `MaxPut`",
              }));

    TSqlConnection &sql = Sql();
    // In the script Date is followed by DispDispensed, so finding DispNominal third shows that it
    // was inserted there and not appended.
    EXPECT_EQ(Columns(sql, "incassation").mid(0, 3), (QStringList{"id", "Date", "DispNominal"}));
    // Added by patching, the column is NOT NULL; in a freshly created table the same column is
    // nullable, as the schema test expects. Code that reads it has to cope with both.
    EXPECT_EQ(sql.Query("SELECT COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE "
                        "TABLE_SCHEMA = 'kiosk' AND TABLE_NAME = 'incassation' AND COLUMN_NAME = 'DispNominal'")[0],
              (TSqlRow{"smallint(5) unsigned", "NO", "0"}));
    // The script's row knew no DispNominal, so it takes the default 0, while 5 and 500 stay as
    // they were.
    EXPECT_EQ(sql.Query("SELECT BillCount, BillSum, DispNominal FROM incassation")[0], (TSqlRow{5u, 500u, 0u}));
    const QStringList disp = Columns(sql, "dispstat");
    EXPECT_TRUE(disp.contains("MaxPut"));
    EXPECT_FALSE(disp.contains("Reserved1"));
    // The renamed column keeps the place Reserved1 had, directly after Cassette.
    EXPECT_EQ(disp.indexOf("MaxPut"), disp.indexOf("Cassette") + 1);
    // 7 and 8 are the script's Reserved1 values. Dropping the column and adding a new one would
    // give 0 in both rows.
    EXPECT_EQ(sql.Query("SELECT MaxPut FROM dispstat ORDER BY id"), (TSqlRows{{7u}, {8u}}));
    EXPECT_EQ(Columns(sql, "deffered_commands").size(), 11);
    // Created by patching, this table counts from 1, whereas the one from the blank database
    // starts at 56.
    EXPECT_EQ(sql.Query("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'kiosk' AND "
                        "TABLE_NAME = 'pinpayoutorders'")[0][0].toInt(),
              1);

    // The stamp and the rows stay; the plain password is replaced by its hash.
    EXPECT_EQ(db.DatabaseStamp(), (quint64(1088000000) << 32) | quint32(-1234567));
    EXPECT_EQ(db.GetBillOrder(1).Summ, 1000);
    TKioskDBOptions options;
    db.ReadOptions(options);
    EXPECT_EQ(options.SystemLogin, "oper");
    EXPECT_EQ(options.BankLimitTresh, 500000);
    EXPECT_TRUE(ServicePassword::IsHashed(options.SystemPassword));
    EXPECT_TRUE(ServicePassword::Check("old'pass\\word", options.SystemPassword));
    // The same letters without the quote and the backslash. This would match if the two characters
    // were lost on the way to the hash.
    EXPECT_FALSE(ServicePassword::Check("oldpassword", options.SystemPassword));
    // The script made this column char(20); it has to grow to the width of a stored hash.
    EXPECT_EQ(sql.Query("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'kiosk' "
                        "AND TABLE_NAME = 'option' AND COLUMN_NAME = 'SystemPassword'")[0][0].toInt(),
              ServicePassword::StoredWidth);
}

// The script also leaves out the Reserved columns and the StateInd index of billorders, yet no
// line is expected about them: what the log reports here is whole tables and MaxPut.
TEST_F(DataBaseTest, HalfRestoredDatabaseHealsOnTheNextStart)
{
    // As a blank script cut short might leave it: some tables, and a dispstat
    // of the oldest form (neither MaxPut nor Reserved1).
    Sql().RunScript(R"(
CREATE TABLE `billorders` (`ID` int(10) unsigned NOT NULL AUTO_INCREMENT, `UserId` int(10) unsigned NOT NULL,
  `Summ` int(10) unsigned DEFAULT '0', `State` smallint(5) unsigned DEFAULT '0',
  `GlobalOrderID` int(10) unsigned DEFAULT '0', `Created` datetime NOT NULL, `Modified` datetime NOT NULL,
  PRIMARY KEY (`ID`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
CREATE TABLE `dispstat` (`id` int(10) unsigned NOT NULL AUTO_INCREMENT, `Nominal` smallint(5) unsigned DEFAULT '0',
  `Putted` int(10) unsigned DEFAULT '0', `Requested` int(10) unsigned DEFAULT '0',
  `Dispensed` int(10) unsigned DEFAULT '0', `Rejected` int(10) unsigned DEFAULT '0',
  `Cassette` tinyint(3) unsigned DEFAULT '0', `Reserved2` int(11) DEFAULT '0',
  PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO `dispstat` (`Nominal`, `Putted`, `Cassette`) VALUES (500, 40, 0);
)");
    // Taken before Open, because the option row gets its stamp during that call.
    const double before = ToDayCount(QDateTime::currentDateTime());
    TDataBaseMan &db = Open();

    // Six tables in name order, then the column. No line mentions DispNominal, as incassation is
    // created complete, and there is no "LocalDB:" line, as a partly filled database is completed
    // table by table instead of being restored.
    EXPECT_EQ(PatchLines(LogLines()),
              (QStringList{
                  "[Patch database] table `billstat` not found; create one.",
                  "[Patch database] table `deffered_commands` not found; create one.",
                  "[Patch database] table `incassation` not found; create one.",
                  "[Patch database] table `option` not found; create one.",
                  "[Patch database] table `payorders` not found; create one.",
                  "[Patch database] table `pinpayoutorders` not found; create one.",
                  "[Patch database] fields `MaxPut` and `Reserved`  in table `dispstat` not found; create `MaxPut`.",
              }));
    TSqlConnection &sql = Sql();
    // Two tables from the script plus the six created.
    EXPECT_EQ(sql.Query("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'kiosk'")[0][0].toInt(), 8);
    const QStringList disp = Columns(sql, "dispstat");
    EXPECT_EQ(disp.indexOf("MaxPut"), disp.indexOf("Cassette") + 1);
    // One row is expected: dispstat already existed, so it does not get the two first rows of a
    // new table. MaxPut starts at 0 in the row it has.
    EXPECT_EQ(sql.Query("SELECT Nominal, Putted, MaxPut FROM dispstat"), (TSqlRows{{500u, 40u, 0u}}));

    // New tables come with their first rows, the option row with a fresh stamp and the service login.
    quint16 count = 9, limit = 0;
    // The starting values differ from the expected ones, 9 against 0 and 0 against 200, so a read
    // that leaves a variable untouched is noticed.
    qint32 sum = 9, sumLimit = 9;
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ((QList<int>{count, limit, sum, sumLimit}), (QList<int>{0, 200, 0, 0}));
    TKioskDBOptions options;
    db.ReadOptions(options);
    EXPECT_EQ(options.Version, "1.00");
    EXPECT_EQ(options.SystemLogin, "systemlogin");
    EXPECT_TRUE(ServicePassword::Check("q7wm2kd93x", options.SystemPassword));
    // The stamp holds the bits of a double that counts days, so 5.0 / 86400 allows five seconds
    // between the clock reading and the creation of the row.
    EXPECT_NEAR(std::bit_cast<double>(db.DatabaseStamp()), before, 5.0 / 86400);
}

// The first start runs in a child process on the same folder, and its stamp comes back as text on
// standard output. Open is then called here on a database that is already complete.
TEST_F(DataBaseTest, SecondStartPatchesNothingAndKeepsTheStamp)
{
    QProcess first;
    first.start(TERVANE_DB_CHILD, {m_dir.path(), "open"});
    // The child must have ended before Open uses the same folder. The wait also fails if the
    // program could not be started or needs more than 30 seconds.
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const QString out = QString::fromLatin1(first.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(out.startsWith("stamp ")) << out.toStdString();
    // "stamp " is six characters long, so mid(6) leaves the digits. Text that is not a number
    // converts to 0, which the last check of the test catches.
    const quint64 stamp = out.mid(6).toULongLong();

    TDataBaseMan &db = Open();
    EXPECT_EQ(PatchLines(LogLines()), QStringList{});
    // Equal stamps show that a later start reads the stored value instead of making a new one.
    EXPECT_EQ(db.DatabaseStamp(), stamp);
    EXPECT_NE(stamp, 0u);
}
