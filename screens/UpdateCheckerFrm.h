#pragma once
// The hand-over to the updater. When the server's hello calls for an update,
// the kiosk program does not update itself: it writes the updater program it
// carries beside its executable, writes the updater's settings, asks itself
// to end and starts the updater, which replaces the kiosk executable and
// starts it again. Each main form owns one, never shown (it is Silent); every
// start of the program removes what an earlier hand-over left behind.
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;

class TUpdateCheckerForm : public QWidget {
    Q_OBJECT
public:
    /// Deletes the updater and its settings left from an earlier hand-over.
    explicit TUpdateCheckerForm(QWidget *owner = nullptr);

    /// Neither shown nor closed by StartUpdater; both main forms set it.
    bool Silent = false;

    /// False when the updater was started before in this run (nothing is
    /// done), else true, also when the hand-over failed; in both of those
    /// cases the program is asked to end.
    bool StartUpdater(const QString &resourceURL, bool autoRun, bool fromCache);
    /// Ends every running updater, then writes the carried one into Folder
    /// (with its trailing "/"), executable; false on any error.
    bool ExtractUpdater(const QString &folder);
    void DeleteUpdaterFiles();
    bool Started() const { return m_started; }

    /// The updater as this system names it ("updater" here) and its settings file.
    static QString UpdaterFileName();
    static QString SettingsFileName();
    /// The carried updater program, byte for byte.
    static QByteArray UpdaterProgram();
    /// The folder of the kiosk executable, with its trailing "/".
    static QString KioskFolder();

    /// Asks the program to end once control is back in the event loop; unset, the application's quit.
    std::function<void()> OnTerminate;
    /// A failure the operator must acknowledge; unset, a message box.
    std::function<void(const QString &text)> OnShowError;

    QFrame *AdvPanel1;
    QLabel *Image1;
    QLabel *lblInfo;

private:
    void FormCreate();
    void WriteSettings(const QString &folder, const QString &resourceURL, bool autoRun, bool fromCache);
    void ShowError(const QString &text);
    void Terminate();

    bool m_started = false;
};
