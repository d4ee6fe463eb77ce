#pragma once
// A second way of replacing the kiosk executable, apart from the updater:
// the new executable is downloaded into a temporary file beside the running
// one, and a generated shell script waits for the kiosk to end, puts the new
// file in its place and starts it. The frame reports success so that its
// owner closes the program. No path of the main forms opens it.
#include "KioskFrame.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TDownLoader;

class TfrmUpdate : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmUpdate(QWidget *owner, bool assignPicture, const QPixmap &picture);
    ~TfrmUpdate() override;

    /// Name of the temporary file in the kiosk executable's folder.
    static inline const QString TempName = QStringLiteral("$$336697");

    /// The address of the new executable; empty means none.
    QString UpdateURL;
    /// The outcome, for the owner to read when the frame closes.
    QString ResultText;

    /// False while a download runs; otherwise ShowFrame and true.
    bool StartUpdate();
    /// Starts the download of UpdateURL, or closes at once with -1 without one.
    void ShowFrame() override;
    /// Stops a running download first; the frame closes once either way.
    void CloseFrame() override;

    void btn1Click();
    /// The downloader's result code (0 to 5).
    void DownloadDone(int code);
    /// Writes the script into the current folder and starts it; false when it cannot.
    bool RunSelfUpdate();

    /// The script's file name and its text for the running executable; the
    /// script gives up when the kiosk has not ended within WaitSeconds.
    static QString ScriptName();
    static QByteArray ScriptText(const QString &executableName, qint64 kioskPid, int waitSeconds = 60);

    QLabel *lblInstall;
    QProgressBar *pbDownload;
    QPushButton *btn1;

private:
    std::unique_ptr<TDownLoader> m_downloader;
    /// The close was already delivered by a cancel; the cancelled download's result is not.
    bool m_cancelled = false;
};
