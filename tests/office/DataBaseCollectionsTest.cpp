/*
 * Writes collections, cashbox and cassette counters and deferred commands through TDataBaseMan,
 * then reads them back through the manager or with raw SQL on the fixture's second connection.
 * That connection also sets up states the tests do not get from the manager, such as duplicate or
 * missing counter rows, a back-dated collection and an oversized sum. The two builders below mix
 * values that must be kept with values that must be dropped, so a field stored for the wrong kind
 * shows up. Tests that touch the database call Open() first, because the raw SQL relies on the
 * tables being there.
 */
#include "DataBaseFixture.h"

#include "DayCountTime.h"

#include <cstddef>

namespace {

TIncassationRecord Cashbox(quint16 count, qint32 sum)
{
    TIncassationRecord r;
    r.IncassType = ikCashbox;
    r.BillCount = count;
    r.BillSum = sum;
    r.DispNominal = 500; // cassette fields of a cashbox collection are not stored
    r.NewDispCount = 9;
    return r;
}

// The old load adds up: 40 dispensed, 2 rejected and 58 left make 100 notes, and 58 notes of 100
// give the DispRestSum of 5800. The caller picks only the kind and the new load, so old and new
// values can be told apart on reading.
TIncassationRecord Cassette(quint8 kind, quint16 nominal, quint16 newCount)
{
    TIncassationRecord r;
    r.IncassType = kind;
    r.BillCount = 33; // the loaded count before loading: not stored
    r.DispNominal = 100;
    r.DispDispensed = 40;
    r.DispRejected = 2;
    r.DispRest = 58;
    r.DispRestSum = 5800;
    r.NewDispNominal = nominal;
    r.NewDispCount = newCount;
    return r;
}

} // namespace

TEST_F(DataBaseTest, ReportRecordLayout)
{
    TIncassationReport r;
    // Reordering or resizing a field moves the ones after it and fails here.
    EXPECT_EQ(offsetof(TIncassationReport, Time), 8u);
    EXPECT_EQ(offsetof(TIncassationReport, DispDispensed), 16u);
    EXPECT_EQ(offsetof(TIncassationReport, DispRest), 20u);
    EXPECT_EQ(offsetof(TIncassationReport, DispRestSum), 24u);
    EXPECT_EQ(offsetof(TIncassationReport, BillCount), 28u);
    EXPECT_EQ(offsetof(TIncassationReport, BillSum), 32u);
    EXPECT_EQ(offsetof(TIncassationReport, NewDispNominal), 36u);
    EXPECT_EQ(offsetof(TIncassationReport, IncassType), 40u);
    EXPECT_EQ(offsetof(TIncassationReport, DispNominal), 44u);
    // Param1 starts at byte 9, straight after Command, with no alignment padding; bytes 9 to 16
    // hold Param1 and Param2.
    EXPECT_EQ(offsetof(TDefferedCommandRequest, Command), 8u);
    EXPECT_EQ(offsetof(TDefferedCommandRequest, Param1), 9u);
    EXPECT_EQ(offsetof(TDefferedCommandRequest, LifeTime), 17u);
    EXPECT_EQ(offsetof(TDefferedCommandStatus, ErrorCode), 6u);
    EXPECT_EQ(offsetof(TDefferedCommandStatus, Expired), 10u);
    (void)r;
}

TEST_F(DataBaseTest, CollectionsAreStoredScannedAndAcknowledged)
{
    TDataBaseMan &db = Open();
    // With nothing collected yet the answers are 0 and 0.0, not an error.
    EXPECT_EQ(db.LastIncassationId(0b111), 0);
    EXPECT_EQ(db.LastIncassationDate(ikCashbox), 0.0);

    TIncassationRecord first = Cashbox(120, 54000);
    first.Time = ToDayCount(QDateTime(QDate(2001, 1, 1), QTime(1, 2, 3))); // the row takes now instead
    const qint32 a = db.AddIncassation(first);
    const qint32 b = db.AddIncassation(Cassette(ikCassette0, 500, 300));
    const qint32 c = db.AddIncassation(Cassette(ikCassette1, 1000, 200));
    const qint32 d = db.AddIncassation(Cashbox(3, 300));
    EXPECT_LT(a, b);

    TIncassationReport r;
    QList<qint32> ids;
    // First starts the scan and Next refills r until it returns false, so ids gathers the rows in
    // visiting order.
    for (bool more = db.FirstUnreportedIncassation(r); more; more = db.NextUnreportedIncassation(r)) {
        ids << r.id;
        if (r.id == a) {
            EXPECT_EQ(r.IncassType, ikCashbox);
            EXPECT_EQ(r.BillCount, 120);
            EXPECT_EQ(r.BillSum, 54000);
            EXPECT_EQ(r.DispNominal, 0);
            EXPECT_EQ(r.NewDispCount, 0);
            // Times count in days, so 2.0 / 86400 allows two seconds between the insert and this
            // check.
            EXPECT_NEAR(r.Time, ToDayCount(QDateTime::currentDateTime()), 2.0 / 86400);
        }
        if (r.id == c) {
            EXPECT_EQ(r.IncassType, ikCassette1);
            EXPECT_EQ(r.BillCount, 0);
            EXPECT_EQ(r.DispNominal, 100);
            EXPECT_EQ(r.DispDispensed, 40);
            EXPECT_EQ(r.DispRejected, 2);
            EXPECT_EQ(r.DispRest, 58);
            EXPECT_EQ(r.DispRestSum, 5800);
            EXPECT_EQ(r.NewDispNominal, 1000);
            EXPECT_EQ(r.NewDispCount, 200);
        }
    }
    EXPECT_EQ(ids, (QList<qint32>{a, b, c, d}));

    // Acknowledging works row by row: c drops out of the scan while the older b stays in it.
    db.MarkIncassationReported(a);
    db.MarkIncassationReported(c);
    ids.clear();
    for (bool more = db.FirstUnreportedIncassation(r); more; more = db.NextUnreportedIncassation(r))
        ids << r.id;
    EXPECT_EQ(ids, (QList<qint32>{b, d}));

    // The argument is a bit mask: bit 0 selects the cashbox, bits 1 and 2 the two cassettes. So
    // 0b110 gives c, the later of b and c, and an empty mask gives 0. That a and c are already
    // reported makes no difference here.
    const struct {
        quint8 kinds;
        qint32 last;
    } lasts[] = {{0b001, d}, {0b110, c}, {0b010, b}, {0b111, d}, {0, 0}};
    for (const auto &l : lasts)
        EXPECT_EQ(db.LastIncassationId(l.kinds), l.last) << int(l.kinds);
    // The row's time is taken at insertion, so a known date has to be set by SQL. b is the only
    // ikCassette0 row, hence its date is the answer.
    Sql().Exec("UPDATE incassation SET `Date` = '2020-05-06 07:08:09' WHERE id = ?", {b});
    EXPECT_EQ(db.LastIncassationDate(ikCassette0), ToDayCount(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9))));

    TIncassationRecord unknown;
    unknown.IncassType = 3;
    EXPECT_THROW(db.AddIncassation(unknown), ERangeError);

    // A sum beyond the report's signed field is an error, not a negative amount.
    Sql().Exec("UPDATE incassation SET BillSum = 3000000000 WHERE id = ?", {b});
    // The column takes 3000000000, but a qint32 ends at 2147483647. Row b is still unreported and
    // has the lowest id left, so the first step of the scan meets it.
    EXPECT_THROW(db.FirstUnreportedIncassation(r), ERangeError);
}

TEST_F(DataBaseTest, CollectionAndCounterResetLandTogether)
{
    TDataBaseMan &db = Open();
    ASSERT_EQ(db.WriteBillStat(150, 400, 60000, 90000), 0);
    TDispStatRow loaded{100, 300, 40, 38, 2, 500};
    ASSERT_EQ(db.WriteDispStat(1, loaded), 0);

    db.AddIncassationAndReset(Cashbox(150, 60000));
    // Non-zero starting values prove that the zeros expected below were really read.
    quint16 count = 1, limit = 0;
    qint32 sum = 1, sumLimit = 0;
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    // The reset clears count and sum but keeps both limits, 400 and 90000.
    EXPECT_EQ((QList<int>{count, limit, sum, sumLimit}), (QList<int>{0, 400, 0, 90000}));

    db.AddIncassationAndReset(Cassette(ikCassette1, 1000, 250));
    TDispStatRow row;
    // Nominal and Putted come from the collection's new load, the three running counters go to 0,
    // and MaxPut keeps its 500.
    ASSERT_EQ(db.ReadDispStat(1, row), 0);
    EXPECT_EQ((QList<qint64>{row.Nominal, row.Putted, row.Requested, row.Dispensed, row.Rejected, row.MaxPut}),
              (QList<qint64>{1000, 250, 0, 0, 0, 500}));

    // When the reset cannot be made, the collection is not stored either.
    Sql().Exec("INSERT INTO dispstat (Nominal, Cassette) VALUES (50, 0)");
    const int rowsBefore = Sql().Query("SELECT COUNT(*) FROM incassation")[0][0].toInt();
    try {
        // Cassette 0 now has two counter rows, so the reset cannot tell which one to change and
        // the call throws. The unchanged row count afterwards shows that no half of the operation
        // stays behind.
        db.AddIncassationAndReset(Cassette(ikCassette0, 500, 10));
        FAIL() << "no error";
    } catch (const EDataBaseMan &e) {
        EXPECT_EQ(e.Message(), "База данных повреждена");
    }
    EXPECT_EQ(Sql().Query("SELECT COUNT(*) FROM incassation")[0][0].toInt(), rowsBefore);
}

TEST_F(DataBaseTest, CashboxCounterRow)
{
    TDataBaseMan &db = Open();
    quint16 count = 9, limit = 9;
    qint32 sum = 9, sumLimit = 9;
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    // A fresh database already holds one cashbox row, with a limit of 200 and zeros elsewhere.
    EXPECT_EQ((QList<int>{count, limit, sum, sumLimit}), (QList<int>{0, 200, 0, 0}));
    ASSERT_EQ(db.WriteBillStat(17, 300, 8500, 100000), 0);
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ((QList<int>{count, limit, sum, sumLimit}), (QList<int>{17, 300, 8500, 100000}));

    // A negative sum cannot be stored: refused, the row keeps its values.
    EXPECT_EQ(db.WriteBillStat(18, 300, -5, 100000), -1);
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ(sum, 8500);

    // No row: reading says so; writing makes the row.
    Sql().Exec("DELETE FROM billstat");
    EXPECT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), -2);
    ASSERT_EQ(db.WriteBillStat(2, 200, 150, 0), 0);
    ASSERT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ((QList<int>{count, limit, sum, sumLimit}), (QList<int>{2, 200, 150, 0}));

    Sql().Exec("INSERT INTO billstat (Count) VALUES (1)");
    // Two rows give the same -2 as none, and the outputs must stay untouched, which this 77 shows.
    count = 77;
    EXPECT_EQ(db.ReadBillStat(count, limit, sum, sumLimit), -2);
    EXPECT_EQ(count, 77);
}

TEST_F(DataBaseTest, CassetteCounterRows)
{
    TDataBaseMan &db = Open();
    TDispStatRow row;
    ASSERT_EQ(db.ReadDispStat(0, row), 0);
    EXPECT_EQ(row.Nominal, 50);
    ASSERT_EQ(db.ReadDispStat(1, row), 0);
    EXPECT_EQ(row.Nominal, 100);

    // The sevens make sure that a missing row overwrites the whole record with zeros instead of
    // leaving old values in it.
    row = TDispStatRow{7, 7, 7, 7, 7, 7};
    ASSERT_EQ(db.ReadDispStat(2, row), 0); // no row: all zero
    EXPECT_EQ((QList<qint64>{row.Nominal, row.Putted, row.Requested, row.Dispensed, row.Rejected, row.MaxPut}),
              (QList<qint64>{0, 0, 0, 0, 0, 0}));

    const TDispStatRow written{200, 1000, 120, 110, 10, 1500};
    ASSERT_EQ(db.WriteDispStat(2, written), 0); // inserted
    ASSERT_EQ(db.WriteDispStat(0, written), 0); // updated
    for (quint8 cassette : {0, 2}) {
        ASSERT_EQ(db.ReadDispStat(cassette, row), 0);
        EXPECT_EQ((QList<qint64>{row.Nominal, row.Putted, row.Requested, row.Dispensed, row.Rejected, row.MaxPut}),
                  (QList<qint64>{200, 1000, 120, 110, 10, 1500}));
    }
    // Two rows were there from the start and cassette 2 added one; writing cassette 0 changed its
    // row in place.
    EXPECT_EQ(Sql().Query("SELECT COUNT(*) FROM dispstat")[0][0].toInt(), 3);

    Sql().Exec("INSERT INTO dispstat (Nominal, Cassette) VALUES (5, 1)");
    // For a duplicated cassette the read returns 254 and leaves the record alone, unlike the
    // missing row above, which counts as success.
    row = TDispStatRow{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(db.ReadDispStat(1, row), 254);
    EXPECT_EQ(row.Nominal, 7);
    try {
        // Reading reports the duplicate by its return code, but writing throws.
        db.WriteDispStat(1, written);
        FAIL() << "no error";
    } catch (const EDataBaseMan &e) {
        EXPECT_EQ(e.Message(), "База данных повреждена");
    }
}

TEST_F(DataBaseTest, DeferredCommandsAreStoredOnceAndTracked)
{
    TDataBaseMan &db = Open();
    TDefferedCommandRequest request;
    request.GlobalID = 501;
    request.Command = 3;
    request.Param1 = -7;
    request.Param2 = 2000000000;
    request.LifeTime = 90;
    TDefferedCommandStatus status;
    db.StoreDeferredCommand(request, status);
    EXPECT_EQ(status.GlobalID, 501);
    EXPECT_EQ(status.ClientStatus, 1);
    EXPECT_EQ(status.Completed, 0);
    EXPECT_EQ(status.ErrorCode, -1);
    EXPECT_EQ(status.Expired, 0);

    // LifeTime counts minutes: ExpiresTime lies 90 minutes after ReceivedTime. TIMESTAMPDIFF drops
    // the incomplete minute, so 89 is accepted too.
    const TSqlRows stored = Sql().Query("SELECT Command, Param1, Param2, TIMESTAMPDIFF(MINUTE, ReceivedTime, "
                                        "ExpiresTime), TIMESTAMPDIFF(SECOND, ReceivedTime, NOW()) FROM "
                                        "deffered_commands WHERE GlobalID = 501");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0].toInt(), 3);
    EXPECT_EQ(stored[0][1].toInt(), -7);
    EXPECT_EQ(stored[0][2].toInt(), 2000000000);
    EXPECT_NEAR(stored[0][3].toInt(), 90, 1);
    EXPECT_LE(stored[0][4].toInt(), 2);

    for (qint32 id : {-3, 777, 12})
        db.StoreDeferredCommand(TDefferedCommandRequest{id, 0, 1, 0, 0, 10}, status);
    // The fields run GlobalID, ClientStatus, Completed, ErrorCode, Expired. Both updates set
    // Completed to 1, which takes 501 and 12 out of the pending list below.
    TDefferedCommandStatus done{501, 3, 1, 0, 0};
    db.UpdateDeferredCommand(done);
    db.UpdateDeferredCommand(TDefferedCommandStatus{12, 4, 1, 5, 1});

    // The same command again: the first row stays, the answer is its status now.
    request.Command = 6;
    // Command now differs from the stored 3, so an overwritten row would be noticed.
    request.LifeTime = 1;
    db.StoreDeferredCommand(request, status);
    EXPECT_EQ((QList<int>{status.GlobalID, status.ClientStatus, status.Completed, status.ErrorCode, status.Expired}),
              (QList<int>{501, 3, 1, 0, 0}));
    EXPECT_EQ(Sql().Query("SELECT Command FROM deffered_commands WHERE GlobalID = 501")[0][0].toInt(), 3);
    EXPECT_EQ(Sql().Query("SELECT Expired, ErrorCode FROM deffered_commands WHERE GlobalID = 12")[0],
              (TSqlRow{1, 5}));

    // Only -3 and 777 remain; a negative GlobalID is an ordinary key here.
    const TDefferedCommandItems pending = db.LoadPendingDeferredCommands();
    QList<qint32> ids;
    for (const auto &item : pending)
        ids << item.GlobalID;
    EXPECT_EQ(ids, (QList<qint32>{-3, 777}));
    EXPECT_EQ(pending[0].Command, 1);
    EXPECT_EQ(pending[0].ClientStatus, 1);
    EXPECT_FALSE(pending[0].Completed);
    EXPECT_EQ(pending[0].Unused, 0);
    // These commands were stored with a LifeTime of 10 minutes, hence the 600 seconds.
    EXPECT_NEAR(pending[0].ExpiresTime, ToDayCount(QDateTime::currentDateTime().addSecs(600)), 2.0 / 86400);
}
