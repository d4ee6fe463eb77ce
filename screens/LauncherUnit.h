#pragma once
// Keeps the separately installed game client current from the resource
// server and starts it for the logged-in player. The installation list
// "GameLauncher.ini" names the files with their MD5; every file that differs
// is downloaded, the client's "Game.ini" is brought in step with the server's
// values and a desktop starter is made. The game then runs as our child with
// the player's credentials in its environment only.
//
// Main thread only. While a download runs the launcher keeps the event loop
// turning, so screens, timers and the cancel button stay alive; Busy turns a
// second Run in the meantime into a no-op. The launcher never changes the
// process's current folder: it works with absolute paths.
#include "Exceptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QProcess;
class TDownLoader;
class TMemIniFile;

TERVANE_EXCEPTION(ELauncher, Exception)

/// What OnProgress is told.
struct TLauncherProgress {
    qint32 FileCount = 0;    ///< entries of the list's Install section
    qint32 FilesDone = 0;    ///< files checked or installed so far
    qint32 FileSize = 0;     ///< bytes of the current download, 0 while unknown
    qint32 FilePosition = 0; ///< bytes of it received
    /// FilePosition / FileSize x 100 with four decimals, stored x 10000 and
    /// rounded half to even; 0 while FileSize is 0 or less.
    qint64 FilePercent = 0;
};

class TLauncher : public QObject {
    Q_OBJECT
public:
    /// Flags of Run.
    static constexpr int SkipInstall = 1;
    static constexpr int SkipStart = 2;
    static inline const QString ListName = QStringLiteral("GameLauncher.ini");
    static inline const QString DefaultShortcutName = QStringLiteral("LumivexGame");

    /// Sets the variable "exepath" (the kiosk's folder with its trailing "/")
    /// for every program the kiosk starts from now on.
    TLauncher();
    ~TLauncher() override;

    /// Installs (unless SkipInstall) and starts (unless SkipStart). 0 success,
    /// -1 installation failed, -2 start failed; 0 at once while a run is busy.
    /// Every failure is logged and shown, none leaves Run.
    int Run(const QString &login, const QString &password, int flags);
    /// Stops the running download and skips the start; nothing when no download runs.
    void Cancel();

    bool Busy() const { return m_busy; }
    /// The resource server folder, used as a plain prefix (with its own trailing "/").
    QString BaseURL;
    std::function<void(const TLauncherProgress &progress)> OnProgress;
    /// Where Run's texts go; unset, a message box that waits for a touch.
    std::function<void(const QString &text)> OnShowMessage;
    /// The started game has ended, with its exit code (also after KillGame).
    std::function<void(int exitCode)> OnGameFinished;

    /// The started game, null before a start and after a failed one.
    QProcess *ProcessHandle() const { return m_game.get(); }
    bool GameRunning() const;
    /// Ends the started game and forgets it.
    void KillGame();
    /// Forgets a game that has ended.
    void CloseProcessHandle();

    // The steps of a run, public for their tests.
    bool Install(QString &error);
    bool CheckFile(const QString &path, const QString &hash);
    bool StartGame(QString &error);
    /// Expands %NAME% references; raises ELauncher for an unpaired "%", a variable
    /// that is not set, or a path with ".." or NUL. A relative path is taken
    /// below the temporary-files folder. The result ends with "/".
    void SetInstallPath(const QString &text);
    QString InstallFolder() const { return m_installFolder; }
    const TLauncherProgress &Progress() const { return m_progress; }
    /// The game client's path in the install folder.
    QString GameExecutable() const;
    /// The folder the list is fetched into: TEMP when set, else the system's.
    static QString TempFolder();
    static qint64 FixedPercent(qint64 position, qint64 size);

private:
    /// Starts the download and handles events until it ends; its result code.
    int DownloadAndWait(const QString &url, const QString &fileName);
    void ReportProgress();
    void ResetProgress();
    void SyncGameIni(const TMemIniFile &list);
    void MakeShortcut(const QString &name, const QString &file);
    void ShowText(const QString &text);
    void Log(const QString &text);

    std::unique_ptr<TDownLoader> m_downloader;
    std::unique_ptr<QProcess> m_game;
    bool m_busy = false;
    bool m_cancel = false;
    int m_lastCode = 0;
    QString m_installFolder;
    QString m_resourcesPath;
    QString m_login;
    QString m_password;
    TLauncherProgress m_progress;
};

/// The one launcher of the run, made on first use (after the application object).
TLauncher &Launcher();
