#pragma once
// A whole office on real peers: the test back-office server on 127.0.0.1,
// the CCNET simulator on a pseudo-terminal as the bill acceptor, and the
// embedded database in the test's folder. Each TEST is its own process, so
// each gets its own database server.
#include "CCNetSimulator.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "FakePlatform.h"
#include "KioskOffice.h"
#include "TestOfficeServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class OfficeTest : public ::testing::Test {
protected:
    static constexpr int kBillPort = 3;
    static constexpr quint8 kNote100 = 2; ///< bill types of the simulator's table
    static constexpr quint8 kNote500 = 3;
    static constexpr qint32 kPlayerId = 7;
    static inline const QString kTerminal = QStringLiteral("00-11-22-33-44-55");

    /// A bill order the server received and has not answered yet.
    struct BillRequest {
        qint32 Correlation = 0;
        qint32 ID = 0;
        qint32 UserId = 0;
        qint32 Summ = 0;
    };

    void SetUp() override;
    void TearDown() override;

    /// The INI file; BillCom 0 leaves the office without a bill acceptor.
    void WriteIni(int billCom = kBillPort, const QString &forceMac = kTerminal);
    TKioskOfficePlace Place() const;
    /// The office on the test folder, its events recorded.
    void StartOffice();
    /// Started, connected, the terminal logged in, the bank limit known and the acceptor ready.
    void BringUp();
    /// The player logs in and the server says yes.
    void PlayerIn();
    /// A note of the type goes into the cashbox and reaches the office.
    void Stack(quint8 billType);
    /// The same for a note that comes while the office did not switch the acceptor on
    /// (left on by the device, or switched on behind the office's back).
    void StackForced(quint8 billType);
    /// The server confirms a bill order it received, crediting the player.
    void Confirm(const BillRequest &request, qint8 result = 1);

    static QByteArray LoginReply(qint32 userId, qint32 balance, const QString &login);
    static QByteArray TerminalRecordReply(qint64 bankBalance, const QString &terminalId);
    static QByteArray BillOrderReply(qint8 result, qint32 id, qint32 globalId, qint32 userId, qint32 balance);

    /// The day log's lines so far, without their time stamps.
    QStringList LogLines();
    /// Bill order rows of the database in the given state.
    QList<TLocalBillOrder> OrdersInState(int state);

    QTemporaryDir dir;
    platform::FakePlatform plat;
    TTestOfficeServer server;
    TCCNetSimulator sim;
    std::unique_ptr<TFileLog> dayLog;
    std::unique_ptr<TKioskOffice> office;

    /// The server answers every bill order at once when set.
    bool autoConfirm = true;
    qint32 nextGlobalId = 9001;
    qint32 serverBalance = 5000;
    QList<BillRequest> billRequests;
    QList<BillRequest> unanswered;
    QList<TKioskStatus> statuses;
    QList<qint32> accepted;
    QList<TLocalBillOrder> orders;
};
