#pragma once
// The real kiosk program on the kiosk bench, driven from outside the way a
// person at the cabinet drives it: the bench (test back-office server,
// simulated devices, working folder) runs in this process, the kiosk in a
// process of its own on the same X display. Touches are synthetic pointer
// clicks (xdotool) at the places the kiosk's test probe reports for its
// controls; notes and the cashbox go through the bench's control; what the
// kiosk shows and stores is read through its probe, the whole screen is
// grabbed for the pictures.
#include "KioskBench.h"

#include <QJsonObject>
#include <QLocalSocket>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TKioskDriver {
public:
    struct TOptions {
        /// Notes of 100 and of 500 in the dispenser's two cassettes, told to the
        /// kiosk before its first start the way an operator loads them.
        int CassetteNotes = 50;
        /// The kiosk's system login (the operator's), stored before its first start.
        QString SystemLogin = QStringLiteral("operator");
        QString SystemPassword = QStringLiteral("s3cret");
        /// Prefix of the screenshots' names.
        QString ShotPrefix = QStringLiteral("e2e");
    };

    /// The bench's working folder is Folder; the kiosk gets a file name of its own.
    TKioskDriver(const QString &folder, const TOptions &options);
    ~TKioskDriver();

    /// The bench up; the cassettes and the system login stored in the kiosk's database; false with Error().
    bool Start();
    QString Error() const { return m_error; }
    const TOptions &Options() const { return m_options; }

    TKioskBench &Bench() { return *m_bench; }
    TTestOfficeServer &Server();
    /// One line of the bench's control (what a person types or clicks there).
    QString Control(const QString &line);
    /// The value of one item of the control's status line ("stacked", "paid_out" ...).
    QString StatusValue(const QString &key);

    // ---- the kiosk program
    bool StartKiosk();
    /// SIGKILL, at once.
    void KillKiosk();
    void StopKiosk();
    bool KioskRunning() const;
    /// Waits for a mark the kiosk traced since its last start ("terminal-logged-in", "screen msHome").
    bool WaitMark(const QString &mark, int timeoutMs);
    /// The kiosk up with its home screen, the terminal logged in and the validator ready.
    bool WaitHome(int timeoutMs);
    /// Kill or restart count and what the kiosk and the bench said, for failure messages.
    QString History() const;

    // ---- the probe
    /// The probe's answer; an empty object when the kiosk is gone or does not answer.
    QJsonObject Ask(const QString &command);
    /// Waits until the screen answer satisfies Done (handling events); false when the kiosk ends or time is up.
    bool WaitScreen(const std::function<bool(const QJsonObject &screen)> &done, int timeoutMs);
    /// The main form on Screen ("msOffice" ...).
    bool WaitForScreen(const QString &screen, int timeoutMs);
    /// The notice page showing a text that contains Text.
    bool WaitForNotice(const QString &text, int timeoutMs);
    QJsonObject Screen() { return Ask(QStringLiteral("screen")); }
    QJsonObject Office() { return Ask(QStringLiteral("office")); }
    QJsonObject Orders() { return Ask(QStringLiteral("orders")); }
    /// The text a control shows; empty when it is not found.
    QString TextOf(const QString &path);

    // ---- touches
    /// A touch at the middle of the control (shown and enabled); false when there is none.
    bool Click(const QString &path);
    /// A touch on the shown button under Parent that reads Caption.
    bool ClickButton(const QString &parent, const QString &caption);
    /// Touches the keys of the on-screen keyboard Board that type Text, one by one.
    bool Type(const QString &board, const QString &text);
    /// A touch at a place of the screen.
    bool Tap(int x, int y);

    /// The whole screen as a picture in the build's screenshots folder, named
    /// with the options' prefix and a running number; its path.
    QString Shot(const QString &name);

private:
    bool SeedDataBase();
    bool Connected();
    void DropProbe();
    bool ClickWidget(const QJsonObject &w, const QString &what);
    void Said(const QString &line);

    QString m_folder;
    TOptions m_options;
    QString m_error;
    std::unique_ptr<TKioskBench> m_bench;
    std::unique_ptr<class TBenchControl> m_control;
    QString m_probePath;
    std::unique_ptr<QLocalSocket> m_probe;
    QByteArray m_probeInput;
    QStringList m_marks;
    QStringList m_said;
    int m_shots = 0;
    int m_starts = 0;
};
