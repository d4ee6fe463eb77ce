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

class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class TBaseKioskFrame;
class TfrmBillOptions;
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
    /// No office, or the terminal is not logged in.
    bool Offline() const;
    /// The balance and the running payment in whole units.
    qint32 UserCreditUdnm() const;
    qint32 BillCreditUdnm() const;

    // ---- state both forms keep
    /// An operator is logged in with the kiosk's system login.
    bool ServiceSession = false;
    QString ServiceLogin;
    /// An operator works on the kiosk's own login with no player logged in:
    /// his work (a collection, most of all) is meant for a kiosk without its
    /// server too, so a lost link must not end his session.
    bool OperatorWorksOffline() const;
    /// Whole units of the last confirmed payment, shown when the server books it.
    qint32 DepositedAmount = 0;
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

    // ---- page "Frames": the kiosk frames are shown on its group box
    QWidget *pgFrames = nullptr;
    QGroupBox *grbDummy = nullptr;

    /// A frame closed with Result (from the event loop, after its own handler).
    virtual void FrameClosed(TBaseKioskFrame *frame, int result) = 0;
    /// The key handler of every text keyboard: the language key (53) switches
    /// all of the form's keyboards between English and Russian.
    void kbdAuthKeyClick(TTouchKeyboard *board, int key);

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
    /// Page "Frames" with its empty group box.
    void AddFramesPage();
    /// The frames page with Frame alone on it, whichever screen left another one open.
    void ShowFrameOnDummy(TBaseKioskFrame *frame);
    /// Frame's close reaches FrameClosed, guarded.
    void WireFrame(TBaseKioskFrame *frame);
    /// Gives every page picture the body picture.
    void SpreadBodyPicture();
    QPixmap BodyPicture() const;
    /// Size constraints, position, the view keys read; posts the start message.
    void PostStartMessage();
    /// Creates the office and routes its modal messages; on failure the
    /// message is shown, the application asked to quit, and false returned.
    bool CreateOffice();
    /// Assigns the office's events both forms answer, each run guarded (what
    /// it throws takes the road of unhandled exceptions): the server's events,
    /// the link's loss, a credited note, the logout, a new bill order, a paid
    /// pay order; the status change gets a handler that does nothing. The
    /// form assigns any others itself.
    void WireOfficeEvents();
    /// Frees the office; what the destructors raise is logged and dropped.
    void FreeOffice();
    /// Loads and scales each board in Lang (0 English, 1 Russian); the boards of
    /// Shown are visible iff ShowKeyboard.
    void LoadKeyboardBoards(const QList<TTouchKeyboard *> &boards, const QList<TTouchKeyboard *> &shown, int lang);
    /// Scales the whole form from the design size, then reloads the keyboards.
    void ScaleForm();
    /// The keyboards' first load, then ScaleForm. A layout that cannot be
    /// loaded leaves its notice on the screen and the program ends.
    void LoadKeyboardsAndScale();
    /// The login page's Enter with what was typed: the checking notice, then,
    /// when ServiceAllowed and the kiosk's system login matches, the operator's
    /// session begins and true comes back (the form shows its system menu).
    /// Else the player's login goes to the server (its answer is event 34),
    /// or, offline, the notice that there is no link returns to ReturnScreen.
    bool LoginEntered(const QString &login, const QString &password, bool serviceAllowed, int returnScreen);
    /// The bill screen's back: only while nothing is taken, the payment is
    /// closed and the screen Home shown; with money the player has to confirm.
    void PaymentBack(int home);
    /// The bill screen's confirm: with money taken the payment is closed into
    /// its order (its booking comes as event 35) behind a waiting notice;
    /// without, it is closed and the screen Home shown.
    void PaymentConfirm(int home);
    /// The bill-options frame on the frames page with the acceptor's limits;
    /// false, and nothing shown, without a bill acceptor.
    bool ShowBillOptions(TfrmBillOptions *frame);
    /// The reconnect tick's reports as the office's settings want them;
    /// RunDeferred: the tick runs the deferred commands; ShowFailureText: the
    /// header shows the last terminal-login failure rather than the fixed text.
    void ConfigureCadence(bool runDeferred, bool showFailureText);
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
    /// The office's events of WireOfficeEvents.
    virtual void OfficeServerEvent(quint8 code, quint8 success, const QString &text) = 0;
    virtual void OfficeBillAccepted(qint32 amount) = 0;
    virtual void OfficeLogout() = 0;
    virtual void OfficeBillOrder(const TLocalBillOrder &order) = 0;
    virtual void OfficePayOrder(const TLocalPayOrder &order) = 0;
    /// A screen during which the reconnect tick leaves the link alone.
    virtual bool ReconnectPaused() const = 0;
    /// The link as the connection steps see it.
    virtual TLinkState LinkState() const;
    /// An exception no handler could deal with, as the event loop hands it on.
    struct TUnhandledException {
        QString Where;
        QString ClassName;
        QString Message;
        /// Class and message as the day log writes them.
        QString What;
    };
    virtual void AppEventsException(const TUnhandledException &e) = 0;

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
