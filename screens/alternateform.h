#pragma once
// The reduced kiosk user interface (Terminal "ALT"): players only pay money
// into their own account, operators get the system menu. The player logs in
// with login and password; the server's answers lead on by themselves: the
// login (event 34) asks for the balance, the balance (44) starts the wait for
// the server's check (48), the check opens the bill acceptor, the confirmed
// payment is booked (35) and the message stays until the idle time-out
// brings the main menu back. There is no dispenser, browser, game, button
// menu, auto-login or cache mirror here, and an unhandled exception never
// ends the program: it is logged, the player is logged out (whatever was paid
// becomes his order) and the message page stays.
//
// The work is spread by area:
//   alternateform.cpp         creation, the start message, ShowScreen, the
//                             player's road, the office's and the server's
//                             events, receipts, the exception road
//   AlternateFormLayout.cpp   the header and the player's pages with their
//                             controls, and the shared operator pages
//                             (OperatorScreens.h) as this form has them
#include "AltScreens.h"
#include "KioskFormBase.h"

#include <QAction>

class QLabel;
class QLineEdit;
class QPushButton;
class TOperatorScreens;
class TTouchKeyboard;
class TfrmBillOptions;
class TfrmRestorePassword;
class TfrmUpdate;
struct TLocalBillOrder;
struct TLocalPayOrder;

class TfrmAlternate : public TKioskFormBase {
    Q_OBJECT
public:
    /// FormCreate runs inside the constructor; the start message follows from the event loop.
    explicit TfrmAlternate(const TKioskFormPlace &place = {}, QWidget *parent = nullptr);
    ~TfrmAlternate() override;

    /// PendingCheck while a payment waits for the server's check (event 48).
    static constexpr quint8 CheckPending = 3;

    // ---- state of the form
    TAltScreen CurrentScreen = asMainMenu;
    quint8 PendingCheck = 0;
    /// The player's login as the office held it when the payment was asked for; on the receipts.
    QString AccountLogin;

    // ---- frames
    TfrmBillOptions *frmBillOptions = nullptr;
    TfrmUpdate *frmUpdate = nullptr;
    TfrmRestorePassword *frmRestorePassword = nullptr;

    // ---- operations
    void ShowScreen(quint8 screen);
    void ReturnToHome() override;
    void IdleTimeout() override;
    void FrameClosed(TBaseKioskFrame *frame, int result) override;
    void LoadKeyboards(int lang) override;
    void NotebookPageChanged();

    // ---- the player's road
    void actByAccountExecute();
    void actLogOutExecute();
    void actGoBillExecute();
    void actBillBackExecute();
    void actBillConfirmExecute();
    void actSaveOptionsExecute();
    void OfficeServerEvent(quint8 code, quint8 success, const QString &text);
    void OfficeBillAccepted(qint32 amount);
    void OfficeLogout();
    void OfficeBillOrder(const TLocalBillOrder &order);
    void OfficePayOrder(const TLocalPayOrder &order);

    // ---- header
    QPushButton *btnLogOut = nullptr;
    // ---- page "MainMenu"
    QWidget *pgMainMenu = nullptr;
    QPushButton *btnByAccount = nullptr;
    // ---- page "ByAccount"
    QWidget *pgByAccount = nullptr;
    QLabel *lblAuthCaption = nullptr, *lblAuthHint = nullptr;
    QLineEdit *edtAuthLogin = nullptr, *edtAuthPassword = nullptr;
    QPushButton *btnLoginMenu = nullptr, *btnLoginEnter = nullptr, *btnRestorePassword = nullptr;
    TTouchKeyboard *kbdAuth = nullptr;
    // ---- page "BillAcceptor"
    QWidget *pgBillAcceptor = nullptr;
    QLabel *lblBillCaption = nullptr, *lblBillSum = nullptr;
    QPushButton *btnBillBack = nullptr, *btnBillNext = nullptr;
    // ---- the operator's pages: the shared ones without the dispenser, the
    // login change and the unlocking; the system menu's header named here too
    TOperatorScreens *Operator = nullptr;
    QLabel *lblSystemHeader = nullptr;

    // ---- actions
    QAction *actGoByAccount = nullptr, *actByAccount = nullptr, *actLogOut = nullptr, *actGoRestorePassword = nullptr;
    QAction *actGoBill = nullptr, *actBillBack = nullptr, *actBillConfirm = nullptr;
    QAction *actGoSystemMenu = nullptr, *actSaveOptions = nullptr;

protected:
    void StartMessage() override;
    void ShowScreenValue(int screen) override { ShowScreen(quint8(screen)); }
    /// The link was lost: the player's session ends; an operator's, on the
    /// kiosk's own login, goes on.
    void LogOut() override;
    bool ReconnectPaused() const override { return CurrentScreen == asUpdate; }
    /// The terminal counts as logged out until the server has it logged in.
    TLinkState LinkState() const override;
    void AppEventsException(const TUnhandledException &e) override;

private:
    void FormCreate();
    void CreateActions();
    void CreateFrames();
    void WireOffice();
    /// The layout (AlternateFormLayout.cpp).
    void BuildHeader();
    void BuildPages();
    void CreateOperatorScreens();
    void BuildOperatorPages();
    /// The preparation of one screen; false when nothing at all may happen.
    bool PrepareScreen(quint8 screen);
    void RestorePasswordClosed(int result);
    void UpdateClosed(int result);
    void BillOptionsClosed(int result);
};
