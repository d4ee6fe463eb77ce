#pragma once
// The control as a small window: one button per command of the control, the
// devices' and the server's state, and what the bench said. Every button runs
// the same command line the control socket takes.
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TBenchControl;
class TKioskBench;

class TBenchWindow : public QWidget {
    Q_OBJECT
public:
    TBenchWindow(TKioskBench &bench, TBenchControl &control, QWidget *parent = nullptr);

    /// Adds a line to the window's log.
    void AddLine(const QString &line);
    /// Runs a command as a button does: its reply goes to the log.
    QString Run(const QString &command);

private:
    QPushButton *Button(const QString &name, const QString &text, const QString &command);
    /// A two-state button; Key=OnValue in the status line means it is down (kept so
    /// when the socket changes the state).
    QPushButton *Toggle(const QString &name, const QString &offText, const QString &onText, const QString &onCommand,
                        const QString &offCommand, const QString &key, const QString &onValue);
    void Refresh();

    struct TToggle {
        QPushButton *Button;
        QString OffText, OnText, Key, OnValue;
    };
    QList<TToggle> m_toggles;

    TKioskBench &m_bench;
    TBenchControl &m_control;
    QComboBox *m_note = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_players = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QTimer *m_refresh = nullptr;
};
