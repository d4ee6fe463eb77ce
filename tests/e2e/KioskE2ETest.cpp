// The real kiosk program on the bench, touched the way a person touches it:
// a player's and an operator's whole visit, then the same visit with the
// program killed at random moments and started again.
#include "CashCodePuloonDevices.h"
#include "EventWait.h"
#include "KioskDriver.h"
#include "KioskJourney.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kPlayer = QStringLiteral("alice");
const QString kPassword = QStringLiteral("1234");
constexpr qint32 kStartBalance = 100000; // kopecks
constexpr int kUpMs = 90000;
constexpr int kSettleMs = 60000;

// Request types of the server protocol, and where their bodies keep the figures.
constexpr quint16 kBillOrder = 55;    ///< local order id at 0, sum at 8
constexpr quint16 kPayConfirm = 57;   ///< paid sum at 8, local order id at 16

// Order states as the kiosk's database keeps them (README, "Money in the local database").
constexpr int kBillOpen = 0, kBillConfirmed = 1, kBillUncertain = 4;
constexpr int kPayConfirmed = 3, kPayUncertain = 6;

qint32 I32(const QByteArray &b, int at) { return b.size() >= at + 4 ? qFromLittleEndian<qint32>(b.constData() + at) : 0; }

std::string Json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

qint32 Balance(TKioskDriver &kiosk)
{
    const TTestPlayerBank::Account *a = kiosk.Bench().Bank().Find(kPlayer);
    return a ? a->Balance : -1;
}

/// Sums per local order id of the requests of one type, and how many came more than once.
QMap<qint32, qint32> ByOrder(TKioskDriver &kiosk, quint16 type, int idAt, int sumAt, int &repeats)
{
    QMap<qint32, qint32> sums;
    repeats = 0;
    for (const TTestOfficeServer::Received &r : kiosk.Server().OfType(type)) {
        const qint32 id = I32(r.Body, idAt);
        if (sums.contains(id)) {
            ++repeats;
            EXPECT_EQ(sums[id], I32(r.Body, sumAt)) << "order " << id << " came again with another sum";
        }
        sums[id] = I32(r.Body, sumAt);
    }
    return sums;
}

/// Roubles in the simulated validator's cashbox.
qint32 CashboxValue(TKioskDriver &kiosk)
{
    auto *devices = dynamic_cast<TCashCodePuloonDevices *>(&kiosk.Bench().Devices());
    return devices ? qint32(devices->Validator().CashboxValue()) : -1;
}

/// Payouts the kiosk keeps as uncertain, waiting for an operator.
int UncertainPayouts(TKioskDriver &kiosk)
{
    int n = 0;
    for (const QJsonValue &u : kiosk.Orders()[QStringLiteral("uncertain")].toArray())
        n += u[QStringLiteral("payout")].toBool();
    return n;
}

qint32 Total(const QMap<qint32, qint32> &sums)
{
    qint32 t = 0;
    for (qint32 v : sums)
        t += v;
    return t;
}

class KioskE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // For a look at the kiosk's files and day log after a failure.
        if (qEnvironmentVariableIsSet("TERVANE_E2E_KEEP")) {
            dir.setAutoRemove(false);
            std::printf("working folder kept: %s\n", qPrintable(dir.path()));
        }
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(KioskE2E, PlayerPaysPlaysTakesAPayoutAndTheOperatorCollects)
{
    TKioskDriver kiosk(dir.path(), {});
    ASSERT_TRUE(kiosk.Start()) << kiosk.Error().toStdString();
    ASSERT_TRUE(kiosk.StartKiosk()) << kiosk.Error().toStdString();
    ASSERT_TRUE(kiosk.WaitHome(kUpMs)) << kiosk.History().toStdString();
    EXPECT_EQ(kiosk.Control(QStringLiteral("received 1")), "ok 1") << "one terminal login";
    kiosk.Shot(QStringLiteral("home"));
    TKioskJourney j(kiosk);
    const auto fail = [&] { return (j.Why + u'\n' + kiosk.History()).toStdString(); };

    // Login: the server has the session, the kiosk shows the office with the balance.
    ASSERT_TRUE(j.PlayerLogIn(kPlayer, kPassword)) << fail();
    EXPECT_EQ(kiosk.StatusValue(QStringLiteral("player")), kPlayer);
    QJsonObject office = kiosk.Office();
    EXPECT_EQ(office[QStringLiteral("player")].toString(), kPlayer) << Json(office);
    EXPECT_EQ(office[QStringLiteral("balance")].toInt(), kStartBalance) << Json(office);
    EXPECT_TRUE(kiosk.TextOf(QStringLiteral("lblHeaderText")).contains(QStringLiteral("1000"))) << kiosk.TextOf(QStringLiteral("lblHeaderText")).toStdString();
    kiosk.Shot(QStringLiteral("office"));

    // 100 and 500 in, confirmed: credited once, stored as confirmed orders, counted in the cashbox.
    ASSERT_TRUE(j.OpenPayment()) << fail();
    ASSERT_TRUE(j.Insert(100, 100)) << fail();
    ASSERT_TRUE(j.Insert(500, 600)) << fail();
    EXPECT_EQ(kiosk.StatusValue(QStringLiteral("stacked")), "2");
    kiosk.Shot(QStringLiteral("bill_600"));
    ASSERT_TRUE(j.ConfirmPayment(600)) << fail();
    EXPECT_EQ(Balance(kiosk), kStartBalance + 60000);
    int repeats = 0;
    EXPECT_EQ(Total(ByOrder(kiosk, kBillOrder, 0, 8, repeats)), 60000);
    EXPECT_EQ(repeats, 0);
    ASSERT_TRUE(WaitUntil([&] {
        qint32 confirmed = 0;
        for (const QJsonValue &b : kiosk.Orders()[QStringLiteral("bill")].toArray())
            confirmed += b[QStringLiteral("state")].toInt() == 1 ? b[QStringLiteral("sum")].toInt() : 0;
        return confirmed == 60000;
    }, 10000)) << Json(kiosk.Orders());
    QJsonObject orders = kiosk.Orders();
    EXPECT_EQ(orders[QStringLiteral("cashbox")][QStringLiteral("count")].toInt(), 2) << Json(orders);
    EXPECT_TRUE(kiosk.TextOf(QStringLiteral("lblHeaderText")).contains(QStringLiteral("1600")));
    kiosk.Shot(QStringLiteral("credited_600"));
    ASSERT_TRUE(j.BackToOffice()) << fail();

    // A minute on the game page, a round now and then; the player stays logged in.
    ASSERT_TRUE(j.OpenGame()) << fail();
    QElapsedTimer minute;
    minute.start();
    int rounds = 0;
    while (minute.elapsed() < 60000) {
        const bool played = j.PlayRound();
        if (++rounds == 1)
            kiosk.Shot(QStringLiteral("game"));
        ASSERT_TRUE(played) << fail();
        PumpFor(10000);
    }
    EXPECT_GE(kiosk.StatusValue(QStringLiteral("game_rounds")).toInt(), rounds);
    EXPECT_EQ(kiosk.Screen()[QStringLiteral("screen")].toString(), "msWeb");
    EXPECT_EQ(kiosk.StatusValue(QStringLiteral("player")), kPlayer);
    kiosk.Shot(QStringLiteral("game_minute"));
    ASSERT_TRUE(j.CloseGame()) << fail();

    // 300 out: permitted and confirmed at the server, paid by the dispenser, stored as confirmed.
    ASSERT_TRUE(j.MenuToOffice()) << fail();
    ASSERT_TRUE(j.PayOut(300)) << fail();
    EXPECT_EQ(kiosk.StatusValue(QStringLiteral("paid_out")), "300");
    ASSERT_TRUE(WaitUntil([&] { return Balance(kiosk) == kStartBalance + 30000; }, 10000)) << Balance(kiosk);
    EXPECT_EQ(Total(ByOrder(kiosk, kPayConfirm, 16, 8, repeats)), 30000);
    EXPECT_EQ(repeats, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonArray pays = kiosk.Orders()[QStringLiteral("pay")].toArray();
        return pays.size() == 1 && pays[0][QStringLiteral("state")].toInt() == 3 && pays[0][QStringLiteral("paid")].toInt() == 30000;
    }, 10000)) << Json(kiosk.Orders());
    kiosk.Shot(QStringLiteral("paid_300"));

    // Logout ends the session at the server.
    ASSERT_TRUE(j.LogOut()) << fail();
    EXPECT_TRUE(WaitUntil([&] { return kiosk.StatusValue(QStringLiteral("player")) == QLatin1String("none"); }, 5000));
    EXPECT_EQ(kiosk.Office()[QStringLiteral("player")].toString(), "");
    kiosk.Shot(QStringLiteral("logged_out"));

    // The operator pulls the cashbox, logs in on the system menu and collects it.
    ASSERT_TRUE(kiosk.Control(QStringLiteral("cashbox remove")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(j.ServiceLogIn(kiosk.Options().SystemLogin, kiosk.Options().SystemPassword)) << fail();
    ASSERT_TRUE(kiosk.Control(QStringLiteral("cashbox replace")).startsWith(QLatin1String("ok")));
    EXPECT_TRUE(kiosk.TextOf(QStringLiteral("lblBillStat")).startsWith(QStringLiteral("2\n600\n")))
        << kiosk.TextOf(QStringLiteral("lblBillStat")).toStdString();
    kiosk.Shot(QStringLiteral("system_menu"));
    ASSERT_TRUE(j.CollectCashbox()) << fail();
    EXPECT_TRUE(WaitUntil([&] { return kiosk.StatusValue(QStringLiteral("collections")) == QLatin1String("1"); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return kiosk.Orders()[QStringLiteral("unreported_collections")].toInt() == 0; }, 10000));
    orders = kiosk.Orders();
    EXPECT_EQ(orders[QStringLiteral("cashbox")][QStringLiteral("count")].toInt(), 0) << Json(orders);
    EXPECT_GT(orders[QStringLiteral("cashbox_collection")].toInt(), 0) << Json(orders);
    kiosk.Shot(QStringLiteral("collected"));
    ASSERT_TRUE(j.CloseNotice(QStringLiteral("msSystemMenu"))) << fail();
    ASSERT_TRUE(j.LogOut()) << fail();
    kiosk.StopKiosk();
}

TEST_F(KioskE2E, MoneySurvivesTheProgramKilledAtRandomMoments)
{
    bool given = false;
    const quint32 seed = quint32(qEnvironmentVariableIntValue("TERVANE_CRASH_SEED", &given));
    const quint32 useSeed = given ? seed : 20270104u;
    const int roundsAsked = qEnvironmentVariableIntValue("TERVANE_CRASH_ROUNDS");
    const int rounds = roundsAsked > 0 ? roundsAsked : 6;
    std::printf("crash test seed %u (TERVANE_CRASH_SEED), %d rounds (TERVANE_CRASH_ROUNDS)\n", useSeed, rounds);
    std::fflush(stdout);
    QRandomGenerator random(useSeed);

    TKioskDriver::TOptions options;
    options.ShotPrefix = QStringLiteral("crash");
    TKioskDriver kiosk(dir.path(), options);
    ASSERT_TRUE(kiosk.Start()) << kiosk.Error().toStdString();
    ASSERT_TRUE(kiosk.StartKiosk()) << kiosk.Error().toStdString();
    TKioskJourney j(kiosk);

    int stackedNotes = 0; // the validator's count before the round
    qint32 stackedSum = 0; // roubles
    QStringList kills;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(kiosk.WaitHome(kUpMs)) << "round " << round << "\n" << kiosk.History().toStdString();
        // The moment of the round at which the program dies: the journey pauses
        // there for a random time while the kiosk works on what the touch or the
        // note set going, and the kill lands somewhere in that work.
        const int killAt = int(random.bounded(9)); // the last: no kill
        const int delayMs = int(random.bounded(1500));
        int heard = 0;
        QString killedAfter;
        j.OnMoment = [&](const QString &moment) {
            if (heard++ != killAt)
                return;
            killedAfter = QStringLiteral("%1+%2ms").arg(moment).arg(delayMs);
            PumpFor(delayMs);
            kiosk.KillKiosk();
        };
        // A payout the kiosk could not know the end of holds every later one
        // until an operator has counted the cassettes: the player takes none then.
        const bool paidIn = j.PlayerLogIn(kPlayer, kPassword) && j.OpenPayment() && j.Insert(100, 100) &&
                            j.Insert(500, 600) && j.ConfirmPayment(600) && j.BackToOffice();
        const bool held = paidIn && UncertainPayouts(kiosk) > 0;
        const bool done = paidIn && (held || j.PayOut(300)) && j.LogOut();
        j.OnMoment = nullptr;
        const bool killed = !kiosk.KioskRunning();
        if (!killed) {
            ASSERT_TRUE(done) << "round " << round << " without a kill: " << j.Why.toStdString() << "\n" << kiosk.History().toStdString();
        }
        // What the validator put in its cashbox, as it counts it: a note killed
        // on its way may land there only after the kiosk's next start.
        stackedNotes = kiosk.StatusValue(QStringLiteral("stacked")).toInt();
        stackedSum = CashboxValue(kiosk);
        kills << (killed ? killedAfter : QStringLiteral("-"));
        std::printf("round %d: killed after moment+delay %s; notes stacked so far %d (%d), paid out %s\n", round,
                    qPrintable(kills.last()), stackedNotes, stackedSum, qPrintable(kiosk.StatusValue(QStringLiteral("paid_out"))));
        std::fflush(stdout);
        kiosk.Shot(QStringLiteral("round%1").arg(round));
        if (killed)
            ASSERT_TRUE(kiosk.StartKiosk()) << kiosk.Error().toStdString();
        else if (kiosk.Office()[QStringLiteral("player")].toString() == kPlayer)
            j.LogOut();
    }

    // The last start replays what was left; then the figures must meet.
    ASSERT_TRUE(kiosk.WaitHome(kUpMs)) << kiosk.History().toStdString();
    stackedNotes = kiosk.StatusValue(QStringLiteral("stacked")).toInt();
    stackedSum = CashboxValue(kiosk);
    QJsonObject orders;
    const auto pending = [&](const QJsonObject &o) {
        int open = 0;
        for (const QJsonValue &b : o[QStringLiteral("bill")].toArray())
            open += b[QStringLiteral("state")].toInt() == 0;
        for (const QJsonValue &p : o[QStringLiteral("pay")].toArray())
            open += p[QStringLiteral("state")].toInt() == 2; // paid, the server not yet told
        return open;
    };
    EXPECT_TRUE(WaitUntil([&] { orders = kiosk.Orders(); return !orders.isEmpty() && pending(orders) == 0; }, kSettleMs)) << Json(orders);
    const qint32 paidOut = kiosk.StatusValue(QStringLiteral("paid_out")).toInt() * 100;
    int billRepeats = 0, payRepeats = 0;
    const QMap<qint32, qint32> credited = ByOrder(kiosk, kBillOrder, 0, 8, billRepeats);
    const QMap<qint32, qint32> confirmed = ByOrder(kiosk, kPayConfirm, 16, 8, payRepeats);

    // Every note: credited once (a replayed order counts once, as the server books it by its id), still
    // stored, or kept as uncertain for the operator (the kiosk died before the validator told whether it
    // stacked or gave back the note: such a row may stand for a note that is not in the cashbox).
    qint32 openBills = 0, uncertainBills = 0;
    for (const QJsonValue &b : orders[QStringLiteral("bill")].toArray()) {
        const qint32 id = b[QStringLiteral("id")].toInt();
        const int state = b[QStringLiteral("state")].toInt();
        if (state == kBillOpen)
            openBills += b[QStringLiteral("sum")].toInt();
        else if (state == kBillUncertain)
            uncertainBills += b[QStringLiteral("sum")].toInt();
        else if (state == kBillConfirmed)
            EXPECT_TRUE(credited.contains(id)) << "order " << id << " is settled but never reached the server";
        else
            ADD_FAILURE() << "order " << id << " left in state " << state << ": " << Json(orders);
    }
    EXPECT_LE(Total(credited) + openBills, stackedSum * 100) << "credited beyond what was stacked: " << Json(orders);
    EXPECT_GE(Total(credited) + openBills + uncertainBills, stackedSum * 100) << "a note lost: " << Json(orders);
    // Every payout: paid and told once, or not paid; the server never told more than was paid.
    qint32 uncertain = 0;
    for (const QJsonValue &p : orders[QStringLiteral("pay")].toArray()) {
        const int state = p[QStringLiteral("state")].toInt();
        const qint32 id = p[QStringLiteral("id")].toInt();
        if (state == kPayConfirmed)
            EXPECT_EQ(confirmed.value(id, -1), p[QStringLiteral("paid")].toInt()) << "order " << id;
        else if (state == kPayUncertain)
            uncertain += p[QStringLiteral("asked")].toInt();
    }
    EXPECT_LE(Total(confirmed), paidOut);
    EXPECT_LE(paidOut - Total(confirmed), uncertain) << "paid out with no order left to say so: " << Json(orders);
    // The player's account as the server keeps it.
    const qint32 expected = kStartBalance + Total(credited) - Total(confirmed);
    std::printf("crash test: seed %u, %d rounds, kills [%s]; notes stacked %d (%d), credited %d in %d orders (%d replayed), "
                "still stored %d, uncertain %d; paid out %d, confirmed %d (%d replayed), uncertain %d; balance %d\n",
                useSeed, rounds, qPrintable(kills.join(u' ')), stackedNotes, stackedSum * 100, Total(credited), int(credited.size()),
                billRepeats, openBills, uncertainBills, paidOut, Total(confirmed), payRepeats, uncertain, Balance(kiosk));
    std::fflush(stdout);
    if (billRepeats == 0 && payRepeats == 0) {
        EXPECT_EQ(Balance(kiosk), expected);
    }
    kiosk.Shot(QStringLiteral("settled"));
    kiosk.StopKiosk();
}
