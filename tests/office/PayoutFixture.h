#pragma once
// The office with both simulators: the CCNET validator and a Puloon LCDM-2000
// on pseudo-terminals, the test server answering pay orders, pay results and
// PIN payouts as a server that keeps the player's balance.
#include "OfficeFixture.h"
#include "PuloonSimulator.h"

#include <functional>

/// A point of a payout's way at which the crash tests kill the program.
struct CrashCase {
    const char *point;
    bool cashOut;   ///< the notes left the dispenser before the kill
    bool uncertain; ///< and the device had not said so: the kiosk cannot know
};
inline void PrintTo(const CrashCase &c, std::ostream *os) { *os << c.point; }

class PayoutTest : public OfficeTest {
protected:
    static constexpr int kDispPort = 4;

    struct PayRequest {
        qint32 Correlation = 0;
        qint32 ID = 0;
        qint32 UserId = 0;
        qint32 Summ = 0;
    };
    struct PayResult {
        qint32 GlobalOrderID = 0;
        qint32 ErrorCode = 0;
        qint32 Paid = 0;
        qint32 UserId = 0;
        qint32 ID = 0;
    };
    enum class TPermission { Allow, Deny, Hold };

    void SetUp() override;
    void TearDown() override;
    /// The INI file with the dispenser and Extra lines in section Options.
    void WriteDispenserIni(const QString &extraOptions = {});
    /// Office up with the player logged in and the cassettes loaded alike on both sides.
    void BringUpWithPlayer(qint32 balance = 100000);
    /// Keeps what the office tells of payouts in the lists below.
    void WatchPayouts();
    void Load(int cassette, quint16 nominal, quint16 notes);
    /// Answers a held pay order request.
    void AnswerPermission(const PayRequest &request, bool allowed, qint32 amount, qint32 id = -1);
    /// A cash payout from the check to the end of the dispenser's work.
    void PayOut(qint32 amount);
    /// A cash payout checked, started and permitted: the dispenser is paying.
    void StartDispensing(qint32 amount);

    // The crash tests' steps.
    /// Runs the office child with Args until Reached (given what it printed so
    /// far) holds while it still runs, then kills it (SIGKILL).
    void KillChild(const QStringList &args, const std::function<bool(const QByteArray &out)> &reached,
                   int timeoutMs = 20000);
    /// The next start after the kill: the one pay order the database holds is
    /// replayed to the server until it is settled; OrderId is set to it.
    void RestartAndSettle(qint32 &orderId);
    /// The one pay order of the running office's database, once the server has
    /// settled it; -1 (and a failure) when there is not exactly one.
    qint32 SettledPayOrder();
    /// What the server was last told was paid for the order, -1 when nothing.
    qint32 ToldPaid(qint32 orderId) const;
    /// Nothing was booked for the order beyond the Cash that left the device,
    /// and what was not booked is held as an uncertain payout (expected or not)
    /// with the dispenser blocked; the operator then counts the cassettes and
    /// settles it, and the server's balance agrees with the cash exactly.
    void ExpectPaidOnceOrKept(qint32 orderId, qint32 startBalance, qint32 cash, bool uncertain);

    TPuloonSimulator disp{TPuloonSimulator::Model::LCDM2000};
    TPermission permission = TPermission::Allow;
    bool confirmResults = true;
    quint8 pinSuccess = 1;
    qint32 balance = 100000;
    qint32 nextPayGlobal = 7001;
    QList<PayRequest> payRequests;
    QList<PayRequest> heldPermissions;
    QList<PayResult> payResults;
    QList<qint32> settled;
    QList<QByteArray> pinRequests;
    QList<std::pair<qint32, qint32>> payoutsDone;
    QList<int> dispenseErrors;
    QList<TLocalPayOrder> payOrders;
    QList<TLocalPinPayOutOrder> pinOrders;
};
