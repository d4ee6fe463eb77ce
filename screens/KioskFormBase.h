#pragma once
// What the two main forms of the kiosk share: one borderless window of the
// configured size with a header strip over a notebook of named pages, the
// office they own and create on their start message, the notice page, the
// reconnect and watchdog ticks, the inactivity watcher, the hand-over to the
// updater, pictures, keyboards and scaling, receipt printing, and the road of
// unhandled exceptions. Each form adds its pages and its own reactions.
//
// Main thread only. Handlers may be re-entered from nested event loops
// (device commands and launcher waits pump events), so each reads the
// current state when it runs.
#include "KioskOffice.h"
#include "ReconnectCadence.h"
#include "WatchDog.h"

#include <QAction>
#include <QDateTime>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class TMemIniFile;
class TMouseWatch;
class TTouchKeyboard;
class TUpdateCheckerForm;
namespace platform {
class INamedEvent;
}

/// Where a main form finds its files and how it restarts; the kiosk program
/// uses the defaults, tests place everything in a folder of their own.
struct TKioskFormPlace {
    /// The kiosk's INI file; empty: beside the executable.
    QString IniFile;
    /// menu.ini, the crash file and relative picture names; empty: the executable's folder.
    QString AppDir;
    /// The office's files (its INI file defaults to IniFile above).
    TKioskOfficePlace Office;
    /// The end of the fatal-error path; empty: RestartSelf.
    std::function<void()> Restart;
    /// Length of one second of the fatal-error countdown.
    int FatalSecondMs = 1000;
};

class TKioskFormBase : public QWidget {
    Q_OBJECT
    /// The operator's pages are built on the notebook of either form.
    friend class TOperatorScreens;

public:
    /// The design client size both forms are drawn for and scaled from.
    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 768;
    static constexpr int HeaderHeight = 100;

    /// Keys of section View that both forms read.
    struct TViewOptions {
        bool ShowKeyboard = true;
        QString HeaderImageFile;
        QString BodyImageFile;
        int FormWidth = 1280;
        int FormHeight = 1024;
    };
    static TViewOptions ReadViewOptions(const TMemIniFile &ini);

    explicit TKioskFormBase(const TKioskFormPlace &place, QWidget *parent = nullptr);
    ~TKioskFormBase() override;

    /// The business object, null before the start message and after the end.
    TKioskOffice *Office() const { return m_office.get(); }
    const TKioskFormPlace &Place() const { return m_place; }
    const TViewOptions &View() const { return m_view; }
    double ScaleX() const { return double(m_view.FormWidth) / DesignWidth; }
    double ScaleY() const { return double(m_view.FormHeight) / DesignHeight; }
    /// A path of the executable's folder (or the place's folder).
    QString AppFile(const QString &name) const;

    // ---- the notice page (page "Message"); it never changes the current screen
    /// Only the menu button can be offered here: every caller passes ShowBack false.
    void ShowInfo(const QString &text, bool showMenu, bool showBack);
    /// The back button returns to ReturnScreen.
    void ShowInfoReturn(const QString &text, int returnScreen, bool showMenu);
    /// A two-way question: the back button runs Action1, the menu button Action2.
    void AskQuestion(const QString &text, const QString &caption1, QAction *action1, const QString &caption2,
                     QAction *action2);

    /// Loads FileName (relative names are the executable folder's) into Picture,
    /// else the built-in picture ResourceName; a missing or bad file is logged
    /// when the day log exists.
    static void LoadPicture(QLabel *picture, const QString &fileName, const QString &resourceName,
                            const QString &baseDir = {});

    /// Prints through the office's printer with an empty title; errors are swallowed.
    void PrintLines(const QStringList &lines);

    // ---- the ticks; the timers call them, tests may too
    void tmrReconnectTimer();
    void tmrWatchDogTimer();
    /// The link was lost, or the start message: the player logs out, the form
    /// goes home and the reconnect tick runs at once.
    void OfficeConnectionLost();

    QTimer *tmrReconnect = nullptr;
    QTimer *tmrWatchDog = nullptr;
    TReconnectCadence Cadence;
    std::unique_ptr<TWatchDogCadence> WatchDog;
    /// The clock of the watchdog tick; tests move it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    /// The text of the last failed terminal login, shown in the header.
    QString LoginFailureText;

    TMouseWatch *IdleWatch = nullptr;
    TUpdateCheckerForm *UpdateChecker = nullptr;

    // ---- the frame of every page
    QLabel *imgHeader = nullptr;
    QLabel *lblHeaderMessage = nullptr;
    QStackedWidget *Notebook = nullptr;
    QWidget *pgMessage = nullptr;
    QLabel *imgMessage = nullptr;
    QLabel *lblMessage = nullptr;
    QPushButton *btnMessageBack = nullptr;
    QPushButton *btnMessageMenu = nullptr;

    QAction *actBack = nullptr;
    QAction *actGoMainMenu = nullptr;

    /// The notebook page shown now, by name.
    QString PageName() const;
    QWidget *Page(const QString &name) const;

protected:
    /// Builds the header strip, the notebook and the notice page at design
    /// size; the form adds its pages and controls, then calls FinishCreation.
    void BuildFrame();
    /// A named page whose picture (named PictureName) fills it with the body picture.
    QWidget *AddPage(const QString &name, const QString &pictureName);
    void ShowPage(QWidget *page);
    /// Gives every page picture the body picture.
    void SpreadBodyPicture();
    QPixmap BodyPicture() const;
    /// Size constraints, position, the view keys read; posts the start message.
    void PostStartMessage();
    /// Creates the office and routes its modal messages; on failure the
    /// message is shown, the application asked to quit, and false returned.
    bool CreateOffice();
    /// Frees the office; what the destructors raise is logged and dropped.
    void FreeOffice();
    /// Loads and scales each board in Lang (0 English, 1 Russian); the boards of
    /// Shown are visible iff ShowKeyboard.
    void LoadKeyboardBoards(const QList<TTouchKeyboard *> &boards, const QList<TTouchKeyboard *> &shown, int lang);
    /// Scales the whole form from the design size, then reloads the keyboards.
    void ScaleForm();
    /// The server's hello refused with the update verdict: hand over to the updater.
    void HandOverToUpdater();
    /// Runs Handler; what it throws takes the unhandled-exception road.
    void Guard(const QString &where, const std::function<void()> &handler);
    /// An action of the form named Name whose trigger runs Handler guarded.
    QAction *MakeAction(const QString &name, const QString &caption, const std::function<void()> &handler);

    // ---- what each form supplies
    /// The start message: create the office, wire it, go home.
    virtual void StartMessage() = 0;
    /// ShowScreen with a screen value (the notice page's back button).
    virtual void ShowScreenValue(int screen) = 0;
    virtual void ReturnToHome() = 0;
    /// The player's logout (and whatever the form ends with it).
    virtual void LogOut() = 0;
    virtual void IdleTimeout() = 0;
    virtual void LoadKeyboards(int lang) = 0;
    /// A screen during which the reconnect tick leaves the link alone.
    virtual bool ReconnectPaused() const = 0;
    /// The link as the connection steps see it.
    virtual TLinkState LinkState() const;
    /// An exception no handler could deal with, from the event loop.
    virtual void AppEventsException(const QString &where, const QString &what) = 0;

    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    /// Stops the timers and frees the office (the form's end).
    virtual void FormClose();

    std::unique_ptr<TKioskOffice> m_office;
    TKioskFormPlace m_place;
    TViewOptions m_view;
    std::unique_ptr<platform::INamedEvent> m_watchDogEvent;
    bool m_firstFramePainted = false;

private:
    void DeliverStartMessage();
    bool m_started = false;
    int m_startDeferrals = 0;

    QList<QLabel *> m_pagePictures;
};
