#pragma once
// The red notice after an unhandled exception: it names the error and counts
// down the seconds until the program restarts itself.
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

class TFatalErrorForm : public QWidget {
    Q_OBJECT
public:
    using TRestartAction = std::function<void()>;

    /// A window without owner, centred on MainForm when given. Restart runs at
    /// the end of the countdown (RestartSelf when empty); SecondMs is the
    /// length of one counted second.
    explicit TFatalErrorForm(QWidget *mainForm = nullptr, TRestartAction restart = {}, int secondMs = 1000);

    /// Shows Text with a countdown of Seconds; not modal.
    void ShowError(int seconds, const QString &text);
    /// Counts one second down (never below 0), refreshes the text and repaints at once.
    void Update();
    /// The whole fatal-error run: ShowError, waits (at most ExposeWaitMs)
    /// until the display shows the window and paints it, then one second after
    /// another Update without handling events, then the restart, once. A
    /// failure on the way goes straight to the restart.
    void RunCountdown(int seconds, const QString &text);
    int Countdown() const { return m_countdown; }

    QLabel *lblCaption;
    QLabel *lblErrorCaption;
    QLabel *lblRestartTime;

    static constexpr int ExposeWaitMs = 2000;

private:
    void PaintOnScreen();
    bool IsExposed() const;
    void ShowRestartTime();

    QPointer<QWidget> m_mainForm;
    TRestartAction m_restart;
    int m_secondMs;
    int m_countdown = 0;
};
