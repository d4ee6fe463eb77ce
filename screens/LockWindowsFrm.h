#pragma once
// Tells the operator that the operating system must be locked down before the
// kiosk may work: the message blinks with a warning beep, the operator may
// postpone it, and once the postponement runs out the owner shows the final
// notice, which cannot be postponed.
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class TLockWindowsForm : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *sender)>;

    /// A window without owner, centred on MainForm when given. BlinkMs and
    /// PostponeMs are the blink step and the length of a postponement.
    explicit TLockWindowsForm(QWidget *mainForm = nullptr, int blinkMs = 500, int postponeMs = 600000);

    /// Hides the postpone button and the hint for good, then shows the window.
    void ShowFinal();
    /// The beep of each blink (the system's warning beep unless replaced).
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    /// The postponement ran out; fires again every postponement until the window is shown.
    TNotifyEvent OnFinalLock;

    QLabel *lblNeedWindowsLock;
    QPushButton *btnClose;
    QLabel *lblHint;
    QTimer *tmrLockOSLabelBlink;
    QTimer *tmrFinalLock;

    void tmrLockOSLabelBlinkTimer();
    void btnCloseClick();
    void tmrFinalLockTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_mainForm;
    int m_postponeMs;
    std::function<void()> m_beep;
};
