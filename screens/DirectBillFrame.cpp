#include "DirectBillFrame.h"

#include "ErrorHandling.h"
#include "ExceptionHook.h"
#include "KioskOffice.h"
#include "Localize.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTime>
#include <QTimer>

namespace {
const QString kBack = QStringLiteral("Назад");
const QString kInsertNotes = QStringLiteral("Внесите деньги в купюроприемник");

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

/// The system's long time format without the zone, which the kiosk's clock does not show.
QString LongTime(const QTime &time)
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return locale.toString(time, format.trimmed());
}
} // namespace

TfrmDirectBill::TfrmDirectBill(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmDirectBill"));
    lblMessage = new QLabel(QStringLiteral("DirectBill"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    QFont big = lblMessage->font();
    big.setPointSize(24);
    lblMessage->setFont(big);
    lblMessage->setGeometry(32, 40, 960, 60);
    lblLog = new QLabel(this);
    lblLog->setObjectName(QStringLiteral("lblLog"));
    lblLog->setWordWrap(true);
    lblLog->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont logFont = lblLog->font();
    logFont.setPointSize(14);
    lblLog->setFont(logFont);
    lblLog->setGeometry(112, 130, 800, 400);
    btnExit = new QPushButton(kBack, this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(402, 560, 220, 70);
    QFont buttonFont = btnExit->font();
    buttonFont.setPointSize(16);
    btnExit->setFont(buttonFont);
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(StepMs);
    connect(Timer1, &QTimer::timeout, this, [this] {
        try {
            Timer1Timer();
        } catch (const std::exception &e) {
            HandleUnhandledException(QStringLiteral("DirectBill.Timer1"), e);
        }
    });
}

void TfrmDirectBill::Start(const QString &exitCaption)
{
    btnExit->setText(exitCaption.isEmpty() ? kBack : exitCaption);
    m_nextStep = stNone;
    m_exitRequested = false;
    ClearLog();
    if (Office) {
        TBaseKioskFrame::ShowFrame();
        OpenPayment();
    } else {
        CloseFrame();
    }
    Timer1->start();
    Log(QStringLiteral("Включен режим DirectBill"));
}

void TfrmDirectBill::ShowMessageText(const QString &text) { lblMessage->setText(text); }

void TfrmDirectBill::OpenPayment()
{
    if (!Office)
        return;
    if (Office->Status() == ksBilling) {
        ShowMessageText(kInsertNotes);
    } else if (Office->OpenPayment() != 0) {
        ShowMessageText(kInsertNotes);
        m_nextStep = stNone;
    } else {
        ShowMessageText(QStringLiteral("Устройство не готово принять платеж"));
    }
}

void TfrmDirectBill::BillCredited(int nominal)
{
    const qint32 sum = Office ? Office->PaymentSum() : 0;
    ShowMessageText(FormatText(Localizer().KioskSection().Accepted(), {sum / 100}));
    Log(QStringLiteral("Внесена купюра %1 руб.").arg(nominal));
    CheckPayment(sum);
}

void TfrmDirectBill::CheckPayment(qint32 sum)
{
    if (!Office)
        return;
    if (Office->Status() != ksBilling) {
        m_nextStep = stOpenPayment;
        return;
    }
    Timer1->start(); // a full step from now
    if (Office->ClosePayment() != 0) {
        m_nextStep = stCheckPayment;
        return;
    }
    if (sum > 0) {
        const QString text = FormatText(Localizer().KioskSection().PaymentAccepted(), {sum / 100});
        Log(text);
        ShowMessageText(text);
        AddLogLine(text);
    }
    m_nextStep = m_exitRequested ? stClose : stOpenPayment;
}

void TfrmDirectBill::Timer1Timer()
{
    switch (m_nextStep) {
    case stOpenPayment:
        OpenPayment();
        break;
    case stCheckPayment:
        CheckPayment(Office ? Office->PaymentSum() : 0);
        break;
    case stClose:
        CloseFrame();
        break;
    case stNone:
        break;
    }
}

void TfrmDirectBill::CloseFrame()
{
    m_exitRequested = true;
    if (!Office)
        return;
    if (Office->Status() == ksBilling) {
        // The frame closes from the timer once the payment is closed.
        CheckPayment(Office->PaymentSum());
        return;
    }
    Timer1->stop();
    TBaseKioskFrame::CloseFrame();
    Log(QStringLiteral("Выключен режим DirectBill"));
}

void TfrmDirectBill::btnExitClick()
{
    FrameResult = 0;
    CloseFrame();
}

void TfrmDirectBill::AddLogLine(const QString &text)
{
    m_creditLog.prepend(LongTime(QTime::currentTime()) + QStringLiteral(": ") + text);
    RefreshLog();
}

void TfrmDirectBill::ClearLog()
{
    m_creditLog.clear();
    RefreshLog();
}

void TfrmDirectBill::RefreshLog() { lblLog->setText(m_creditLog.join(u'\n')); }
