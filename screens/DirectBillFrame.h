#pragma once
// Takes notes while the game client runs: every note is credited to the
// player's account at once, each its own bill order, instead of being
// gathered into one payment the player confirms. A 3-second step timer
// re-opens the acceptor after each note and finishes the frame after an
// exit; a time-stamped credit log, newest first, shows what was credited.
#include "KioskFrame.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;
class TKioskOffice;

class TfrmDirectBill : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmDirectBill(QWidget *owner, bool assignPicture, const QPixmap &picture);

    static constexpr int StepMs = 3000;
    /// The timer's next action.
    enum TStep : quint8 { stNone = 0, stOpenPayment = 1, stCheckPayment = 2, stClose = 3 };

    /// Set by the owner, not owned.
    TKioskOffice *Office = nullptr;

    /// The owner enters its direct bill screen; an empty caption reads "Назад".
    void Start(const QString &exitCaption);
    /// A note the office reports while this screen is shown, in whole currency units.
    void BillCredited(int nominal);
    /// Finishes the running payment first; the owner also calls it when the game has ended.
    void CloseFrame() override;

    void btnExitClick();
    void Timer1Timer();

    TStep NextStep() const { return m_nextStep; }
    bool ExitRequested() const { return m_exitRequested; }
    /// Newest first: "<local time>: <text>".
    const QStringList &CreditLog() const { return m_creditLog; }

    QLabel *lblMessage;
    QLabel *lblLog;
    QPushButton *btnExit;
    QTimer *Timer1;

private:
    void OpenPayment();
    void CheckPayment(qint32 sum);
    void AddLogLine(const QString &text);
    void ClearLog();
    void RefreshLog();
    void ShowMessageText(const QString &text);

    TStep m_nextStep = stNone;
    bool m_exitRequested = false;
    QStringList m_creditLog;
};
