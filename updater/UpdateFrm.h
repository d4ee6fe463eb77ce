#pragma once
// The updater's one window: reads updater.ini, ends the kiosk program,
// brings the kiosk executable up to the server's list (from the local cache
// or a download) and starts it again after a countdown, or counts down and
// runs the whole cycle again after a failure.
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QToolButton;
class TFileDownloader;

/// Ends every process whose executable's file name, or whole path, is Name
/// (without regard to case), the updater's own included, without a pause.
/// 1 when the last termination succeeded, 0 when it failed or nothing matched.
int KillTask(const QString &name);

class TUpdateForm : public QWidget {
    Q_OBJECT
public:
    /// SettingsPath: the updater.ini to read each cycle; WorkDir: the folder
    /// whose file is replaced. The first cycle starts from the event loop.
    TUpdateForm(const QString &settingsPath, const QString &workDir, QWidget *parent = nullptr);
    ~TUpdateForm() override;

    /// The countdowns' step; 1000 ms unless TERVANE_UPDATER_TICK_MS says otherwise (tests).
    static int TickMs();

    /// The program ends by closing the form and, when set, quitting the application.
    bool QuitOnEnd = true;
    bool Ended() const { return m_ended; }

    // Settings of the running cycle.
    QString ResourceURL;
    QString AutoRun;
    QString KillApp;
    bool GameUpdateFromCache = false;
    QString FileName;
    int Countdown = 0;

    void StartUpdate();
    void DownloadStarted(int max);
    void DownloadProgress(int position, int max);
    void DownloadDone(bool success);

private:
    void BuildWindow();
    void AutoRunTimerTimer();
    void RetryTimerTimer();
    void UpdateCountdownLabel();
    void CloseButtonClick();
    void EndProgram();

    const QString m_settingsPath;
    const QString m_workDir;
    const int m_tickMs;
    bool m_ended = false;
    std::unique_ptr<TFileDownloader> m_downloader;

    QLabel *Label1 = nullptr;
    QLabel *lbFileName = nullptr;
    QLabel *lblProgress = nullptr;
    QProgressBar *pbDownload = nullptr;
    QLabel *lbAutoRun = nullptr;
    QToolButton *btnClose = nullptr;
    QTimer AutoRunTimer;
    QTimer RetryTimer;
};
