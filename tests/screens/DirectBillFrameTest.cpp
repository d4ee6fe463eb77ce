// The direct bill frame on a whole office: the CCNET simulator as the bill
// acceptor, the test back-office server and the embedded database. Every
// note becomes its own order and the acceptor opens again a step later.
#include "DirectBillFrame.h"

#include "EventWait.h"
#include "Localize.h"
#include "OfficeFixture.h"
#include "Screenshot.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace {

class DirectBillTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        Localizer().SetCurrency(QStringLiteral("руб."));
        host.resize(TBaseKioskFrame::DesignWidth, TBaseKioskFrame::DesignHeight);
        frame = new TfrmDirectBill(&host, false, QPixmap());
        frame->OnFrameClose = [this](TBaseKioskFrame *, int result) { results.push_back(result); };
        host.show();
    }

    /// The office as the main form wires it while this screen is shown.
    void Attach()
    {
        frame->Office = office.get();
        office->OnBillAccepted = [this](qint32 amount) {
            accepted << amount;
            frame->BillCredited(amount / 100);
        };
    }

    bool AcceptorOpen() const { return sim.EnabledMask() != 0; }

    /// Inserts a note; the milliseconds from its credit until the acceptor is open again.
    qint64 NoteAndReopen(quint8 billType)
    {
        Stack(billType);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitUntil([&] { return !AcceptorOpen(); }, 2000)) << "the payment was not closed";
        EXPECT_TRUE(WaitUntil([&] { return AcceptorOpen(); }, 6000)) << "the acceptor was never opened again";
        return clock.elapsed();
    }

    QWidget host;
    TfrmDirectBill *frame = nullptr;
    std::vector<int> results;
};

TEST_F(DirectBillTest, EachNoteIsItsOwnOrderTheLogShowsTheNewestFirstAndTheAcceptorReopensAStepLater)
{
    BringUp();
    PlayerIn();
    Attach();
    frame->Start({});
    EXPECT_EQ(frame->btnExit->text(), "Назад");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(office->Status(), ksBilling);
    EXPECT_EQ(frame->lblMessage->text(), "Внесите деньги в купюроприемник");
    ASSERT_TRUE(WaitUntil([&] { return AcceptorOpen(); }, 3000));

    const qint64 first = NoteAndReopen(kNote100);
    EXPECT_GE(first, TfrmDirectBill::StepMs - 300);
    EXPECT_LT(first, TfrmDirectBill::StepMs + 2000);
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].Summ, 10000);
    const qint64 second = NoteAndReopen(kNote500);
    EXPECT_GE(second, TfrmDirectBill::StepMs - 300);
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[1].Summ, 50000);
    ASSERT_TRUE(WaitUntil([&] { return billRequests.size() == 2; }, 5000));
    EXPECT_EQ(billRequests[0].Summ, 10000);
    EXPECT_EQ(billRequests[1].Summ, 50000);

    const QStringList log = frame->CreditLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].endsWith(": Принят платеж 500 руб.")) << log[0].toStdString();
    EXPECT_TRUE(log[1].endsWith(": Принят платеж 100 руб.")) << log[1].toStdString();
    EXPECT_GE(log[0].indexOf(u':'), 1) << "each line starts with the local time";
    EXPECT_EQ(frame->lblLog->text(), log.join('\n'));
    SaveScreenshot(frame, "DirectBillFrame-two-notes");

    // Exit while the acceptor is open and nothing was inserted: no order, the frame closes a step later.
    QElapsedTimer clock;
    clock.start();
    frame->btnExit->click();
    EXPECT_TRUE(WaitUntil([&] { return !AcceptorOpen(); }, 2000));
    EXPECT_EQ(office->Status(), ksIdle);
    ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }, 6000));
    EXPECT_GE(clock.elapsed(), TfrmDirectBill::StepMs - 300);
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_EQ(orders.size(), 2);
    EXPECT_FALSE(frame->Timer1->isActive());
    PumpFor(100);
    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains("Включен режим DirectBill"));
    EXPECT_TRUE(lines.contains("Внесена купюра 100 руб."));
    EXPECT_TRUE(lines.contains("Принят платеж 500 руб."));
    EXPECT_TRUE(lines.contains("Выключен режим DirectBill"));
}

TEST_F(DirectBillTest, APaymentTheOfficeRefusesAtStartIsNotRetriedAndTheExitIsAtOnce)
{
    BringUp(); // no player: the office will not open a payment
    Attach();
    frame->Start(QStringLiteral("Вернуться в кабинет"));
    EXPECT_EQ(frame->btnExit->text(), "Вернуться в кабинет");
    EXPECT_EQ(frame->lblMessage->text(), "Устройство не готово принять платеж");
    PumpFor(TfrmDirectBill::StepMs + 500);
    EXPECT_EQ(frame->lblMessage->text(), "Устройство не готово принять платеж");
    EXPECT_FALSE(AcceptorOpen());
    frame->btnExit->click();
    ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }, 1000));
    EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(DirectBillTest, WithoutAnOfficeTheFrameStaysHiddenAndNeverCloses)
{
    frame->Start({});
    EXPECT_FALSE(frame->isVisible());
    frame->CloseFrame();
    PumpFor(200);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(frame->ExitRequested());
}

} // namespace
