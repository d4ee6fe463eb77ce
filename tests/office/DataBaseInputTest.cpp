/*
 * Feeds the manager awkward outside values and checks that each is stored unchanged or refused
 * without leaving a trace. Order and command calls are checked against row counts from a second
 * connection, and option saving against the server's own count of UPDATE statements. The later
 * checks build on rows made earlier in the same test, so the order of the steps matters.
 */
#include "DataBaseFixture.h"

#include "ServicePassword.h"

#include <functional>
#include <limits>

namespace {

int Rows(TSqlConnection &sql, const char *table)
{
    return sql.Query(QString("SELECT COUNT(*) FROM `%1`").arg(table))[0][0].toInt();
}

// The counter is server-wide, so it sees the manager's statements although it is read on another
// connection. Reading it is a SELECT and does not change it.
qint64 Updates(TSqlConnection &sql)
{
    return sql.Query("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_UPDATE'")[0][0]
        .toString()
        .toLongLong();
}

} // namespace

TEST_F(DataBaseTest, OutsideValuesAreStoredExactlyOrRefused)
{
    TDataBaseMan &db = Open();
    TSqlConnection &sql = Sql();

    // The second phone has 20 characters, the longest accepted here; 21 are refused below. The
    // others carry quotes, backslashes and LIKE wildcards, which must come back as plain text.
    const QString phones[] = {"+7(916)123-45-67", "12345678901234567890", "1'2\\3\"; DROP x --", "%_`\\0"};
    for (const QString &phone : phones) {
        const qint32 id = db.CreatePinPayOutOrder(1, 100, phone).ID;
        EXPECT_EQ(db.GetPinPayOutOrder(id).Phone, phone);
    }
    const int orders = Rows(sql, "pinpayoutorders");

    // These two orders are the targets of the refused confirmations. They are made after the count
    // above, which is why one extra PIN order is expected later.
    const qint32 open = db.CreateBillOrder(1, 100).ID;
    const qint32 pin = db.CreatePinPayOutOrder(1, 100, "1").ID;
    const struct {
        const char *what;
        std::function<void()> action;
        const char *column; // named in the refusal
    } refused[] = {
        {"over-long phone", [&] { db.CreatePinPayOutOrder(1, 100, "123456789012345678901"); }, "Phone"},
        {"phone outside the code page", [&] { db.CreatePinPayOutOrder(1, 100, "тел. 123"); }, "Phone"},
        {"negative player", [&] { db.CreateBillOrder(-1, 100); }, "UserId"},
        {"negative amount", [&] { db.CreatePayOrder(1, -100); }, "QuerySumm"},
        {"negative server number", [&] { db.ConfirmBillOrder(open, -5); }, "GlobalOrderID"},
        {"negative PIN", [&] { db.ConfirmPinPayOutOrder(pin, 1, -1, 100); }, "Pin"},
    };
    // The message has to name the column, so a refusal for some unrelated reason does not pass.
    for (const auto &r : refused) {
        try {
            r.action();
            ADD_FAILURE() << r.what << ": stored";
        } catch (const ESqlError &e) {
            EXPECT_TRUE(e.Message().contains(r.column)) << r.what << ": " << e.Message().toStdString();
        }
    }
    EXPECT_EQ(Rows(sql, "pinpayoutorders"), orders + 1);
    EXPECT_EQ(Rows(sql, "billorders"), 1);
    EXPECT_EQ(Rows(sql, "payorders"), 0);
    // A refused confirmation must not change half the row: state and server number are as at
    // creation.
    EXPECT_EQ(db.GetBillOrder(open).State, bosOpen);
    EXPECT_EQ(db.GetBillOrder(open).GlobalOrderID, 0);
    EXPECT_EQ(db.GetPinPayOutOrder(pin).State, ppsOpen);

    // Server lifetimes: the longest is stored as given, one before the calendar is refused.
    TDefferedCommandStatus status;
    // The longest lifetime, 2147483647 minutes, is about 4083 years, which still ends before the
    // year 9999.
    db.StoreDeferredCommand(TDefferedCommandRequest{1, 0, 2, 0, 0, std::numeric_limits<qint32>::max()}, status);
    EXPECT_EQ(status.GlobalID, 1);
    EXPECT_NEAR(sql.Query("SELECT TIMESTAMPDIFF(MINUTE, NOW(), ExpiresTime) FROM deffered_commands")[0][0].toLongLong(),
                std::numeric_limits<qint32>::max(), 1);
    EXPECT_THROW(db.StoreDeferredCommand(TDefferedCommandRequest{2, 0, 2, 0, 0, std::numeric_limits<qint32>::min()}, status),
                 ERangeError);
    // The failed call leaves -1 here, not the 1 from the call before, so a caller cannot mistake
    // the old answer for a new one.
    EXPECT_EQ(status.GlobalID, -1);
    EXPECT_EQ(Rows(sql, "deffered_commands"), 1);
}

TEST_F(DataBaseTest, OptionsAreSavedOnlyWhereTheyDiffer)
{
    TDataBaseMan &db = Open();
    TSqlConnection &sql = Sql();
    TKioskDBOptions options;
    db.ReadOptions(options);

    const qint64 before = Updates(sql);
    db.SaveOptions(options); // unchanged: no statement at all
    EXPECT_EQ(Updates(sql), before);

    options.SystemLogin = "o'ne\\il\"; --x";
    options.BankLimitTresh = 12345;
    db.SaveOptions(options);
    TKioskDBOptions read;
    db.ReadOptions(read);
    EXPECT_EQ(read.SystemLogin, options.SystemLogin);
    EXPECT_EQ(read.BankLimitTresh, 12345);
    EXPECT_EQ(read.SystemPassword, options.SystemPassword);
    EXPECT_EQ(read.Version, "1.00");

    // A password handed over in the clear is stored as its hash.
    read.SystemPassword = "new secret";
    db.SaveOptions(read);
    db.ReadOptions(options);
    EXPECT_TRUE(ServicePassword::Check("new secret", options.SystemPassword));

    const TKioskDBOptions good = options;
    // Each refusal is tried alone: the good options are restored before the second bad value, so
    // one cannot hide the other.
    options.SystemLogin = QString(21, 'x');
    EXPECT_THROW(db.SaveOptions(options), ESqlError);
    options = good;
    options.BankLimitTresh = -1;
    EXPECT_THROW(db.SaveOptions(options), ESqlError);
    db.ReadOptions(read);
    EXPECT_EQ(read.SystemLogin, good.SystemLogin);
    EXPECT_EQ(read.BankLimitTresh, good.BankLimitTresh);

    sql.Exec("DELETE FROM `option`");
    try {
        db.ReadOptions(read);
        FAIL() << "read";
    } catch (const EDataBaseMan &e) {
        EXPECT_EQ(e.Message(), "Ошибка при чтении опций");
    }
    // Saving compares with the stored row, so it too fails once that row is gone.
    EXPECT_THROW(db.SaveOptions(good), EDataBaseMan);
    try {
        db.DatabaseStamp();
        FAIL() << "stamp";
    } catch (const EDataBaseMan &e) {
        EXPECT_EQ(e.Message(), "Database error");
    }
}
