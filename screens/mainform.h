#pragma once
// The full kiosk user interface (Terminal "MAIN"): a header strip over a
// notebook of named pages; every visible state is one of the twenty screens
// of TMainScreen. The work is spread by area:
//   mainform.cpp          creation, the start message, ShowScreen, the notice
//                         page's buttons, navigation, keyboards, the end and
//                         the fatal-error path
//   MainFormLayout.cpp    the header and the pages with their controls
//   MainFormTimers.cpp    the reconnect, watchdog and web ticks, the two
//                         inactivity watchers
//   MainFormMoney.cpp     paying in and out, PIN payouts, receipts, the
//                         office's and the server's events
//   MainFormLogin.cpp     player and service login, logout, registration,
//                         PIN codes, password restore
//   MainFormGames.cpp     games, the launcher, the web screen, menu commands
//   MainFormOperator.cpp  the operator screens and the lock-down notice
#include "KioskFormBase.h"
#include "MainScreens.h"

#include <QAction>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBaseKioskFrame;
class TCircularProgress;
class TDataUploader;
class TFolderSync;
class TFrmWeb;
class TLockWindowsForm;
class TMouseWatch;
class TOperatorScreens;
class TTouchKeyboard;
class TfrmBillOptions;
class TfrmCustomMenu;
class TfrmDirectBill;
class TfrmRestorePassword;
class TfrmUpdate;
struct TLauncherProgress;
struct TLocalBillOrder;
struct TLocalPayOrder;
struct TLocalPinPayOutOrder;
struct TUploadJob;

class TfrmMain : public TKioskFormBase {
    Q_OBJECT
public:
    /// FormCreate runs inside the constructor; the start message follows from the event loop.
    explicit TfrmMain(const TKioskFormPlace &place = {}, QWidget *parent = nullptr);
    ~TfrmMain() override;

    static inline const QString DefaultPhoneMask = QStringLiteral("7 (___) ___ __ __");
    static constexpr int OfficeButtonWidth = 257;
    static constexpr int OfficeButtonHeight = 89;

    // ---- state of the form
    TMainScreen CurrentScreen = msHome;
    int WebTicks = 0;
    bool GameStarted = false;
    TMainScreen ReturnScreen = msHome;
    bool PayoutsBlocked = false;
    /// The one "dispenser blocked" alert of the run has been sent.
    bool DispenserAlertSent = false;
    bool ElfUploadStarted = false;

    // ---- INI keys the form keeps for the run
    QString PhoneMask = DefaultPhoneMask;
    bool AutoLoginActive = false;
    QString AutoLoginName;
    QString AutoLoginPassword;
    QString OpenWebPageOnGame;
    TGameCommand CommandOnGame = gcWeb;
    int RebootTimeInterval = 0;

    // ---- owned helpers
    TMouseWatch *GameIdleWatch = nullptr;
    std::unique_ptr<TDataUploader> Uploader;
    std::unique_ptr<TFolderSync> FolderSync;
    std::unique_ptr<TLockWindowsForm> LockNotice;
    /// Bit 0 Shift, 1 Alt, 2 Ctrl; the keyboard's state unless a test replaces it.
    std::function<int()> ModifierSource;

    // ---- frames
    TfrmBillOptions *frmBillOptions = nullptr;
    TfrmDirectBill *frmDirectBill = nullptr;
    TfrmCustomMenu *frmMenu = nullptr;
    TfrmCustomMenu *frmSuppMenu = nullptr;
    TfrmUpdate *frmUpdate = nullptr;
    TfrmRestorePassword *frmRestorePassword = nullptr;
    TFrmWeb *frmWeb = nullptr;

    // ---- operations of the form
    void ShowScreen(quint8 screen);
    void ReturnToHome() override;
    void LayoutOfficeButtons();
    int ModifierKeys() const;
    /// The entered payout in kopecks; no number, or a negative one, is 0.
    qint32 PayOutAmount() const;
    void FrameClosed(TBaseKioskFrame *frame, int result) override;
    void NotebookPageChanged();
    void LoadKeyboards(int lang) override;
    /// The fatal-error countdown's length.
    static constexpr int FatalCountdownSeconds = 15;

    // ---- header
    QLabel *lblHeaderText = nullptr;
    TCircularProgress *prgsWeb = nullptr;
    QLabel *LblSupportPhone = nullptr;
    QLabel *lblTerminalID = nullptr;
    QPushButton *btnLogOut = nullptr;

    // ---- page "MainMenu"
    QWidget *pgMainMenu = nullptr;
    QWidget *pnlMainMenu = nullptr;
    // ---- page "Authorize"
    QWidget *pgAuthorize = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label5 = nullptr;
    QLineEdit *edtAuthLogin = nullptr, *edtAuthPassword = nullptr;
    QPushButton *btnLoginMenu = nullptr, *btnLoginEnter = nullptr, *btnLoginRegister = nullptr,
                *btnPinCodeRegister = nullptr, *btnSaveLoginPass = nullptr, *btnRestorePassword = nullptr;
    TTouchKeyboard *kbdAuth = nullptr, *kbdAuth2 = nullptr;
    // ---- page "Register"
    QWidget *pgRegister = nullptr;
    QLabel *lbl7 = nullptr, *lbl8 = nullptr, *lbl9 = nullptr;
    QPushButton *btnRegisterPhone = nullptr, *btnRegisterByLogin = nullptr, *btnRegisterMenu = nullptr;
    // ---- page "RegisterLogin"
    QWidget *pgRegisterLogin = nullptr;
    QLabel *Label4 = nullptr, *lblRegMail = nullptr;
    QLineEdit *edtRegLogin = nullptr, *edtRegMail = nullptr;
    TTouchKeyboard *kbdRegLogin = nullptr;
    QPushButton *btnRegLogin = nullptr, *btnRegLoginMenu = nullptr;
    // ---- page "RegisterPhone" (registration and the PIN payout phone)
    QWidget *pgRegisterPhone = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *edtRegPhone = nullptr;
    TTouchKeyboard *kbdRegPhone = nullptr;
    QPushButton *btnRegPhoneNext = nullptr, *btnRegPhoneMenu = nullptr;
    // ---- page "RegisterPinCode"
    QWidget *pgRegisterPinCode = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *btnRegPinCodeMenu = nullptr, *btnRegPinCodeNext = nullptr;
    // ---- page "Office"
    QWidget *pgOffice = nullptr;
    QLabel *lblOfficeHeader = nullptr, *lblLogOutRemind = nullptr, *lblNeedWindowsLock = nullptr;
    QPushButton *btnOfficeMenu = nullptr, *btnOfficeBill = nullptr, *btnOfficePayOut = nullptr,
                *btnOfficeStartGame = nullptr, *btnOfficeCheck = nullptr;
    // ---- page "BillAcceptor"
    QWidget *pgBillAcceptor = nullptr;
    QLabel *lblBillCaption = nullptr, *lblBillSum = nullptr;
    QPushButton *btnBillBack = nullptr, *btnBillNext = nullptr;
    // ---- page "Dispenser"
    QWidget *pgDispenser = nullptr;
    QLabel *Label11 = nullptr;
    QLineEdit *edtDispenserSum = nullptr;
    TTouchKeyboard *kbdPayOut = nullptr;
    QPushButton *btnPayoutBack = nullptr, *btnPayOutNext = nullptr;
    // ---- page "Message" (the base's, plus the PIN payout offer)
    QPushButton *btnMessageCheck = nullptr;
    // ---- pages of the games and the web screen (MainFormGames.cpp)
    QWidget *pgWeb = nullptr;
    QWidget *pgLauncher = nullptr;
    QLabel *lblInstall = nullptr, *lblProgress = nullptr, *lblSize = nullptr;
    QProgressBar *pbInstall = nullptr;
    QPushButton *btnLncrCancel = nullptr;
    QTimer *tmrWeb = nullptr;
    QTimer *tmrLauncher = nullptr;
    // ---- operator pages (MainFormOperator.cpp): the shared ones, named here too
    TOperatorScreens *Operator = nullptr;
    QWidget *pgSystemMenu = nullptr;
    QWidget *pgDispIncassation = nullptr;
    QWidget *pgSystemOptions = nullptr;
    QWidget *pgKioskRegister = nullptr;
    QWidget *pgUnlockWindows = nullptr;
    QLabel *lblSystemHeader = nullptr;
    QPushButton *btnGoPrinterTest = nullptr;
    QLineEdit *edtCPOld = nullptr, *edtCPNew = nullptr, *edtCPConf = nullptr;
    QLineEdit *edtCLOld = nullptr, *edtCLNew = nullptr, *edtCLConf = nullptr;
    QLineEdit *edtSlfRegLogin = nullptr, *edtSlfRegPassword = nullptr, *edtSlfRegComment = nullptr;
    TTouchKeyboard *kbdOptions = nullptr, *kbdSelfRegister = nullptr;

    // ---- actions (bound to the buttons of the layout)
    QAction *actGoSuppMenu = nullptr, *actGoOffice = nullptr, *actGoMenuOrOffice = nullptr,
            *actGoSystemMenu = nullptr, *actLogOut = nullptr;
    QAction *actAuthorize = nullptr, *actGoRegister = nullptr, *actRegister = nullptr,
            *actGoRestorePassword = nullptr;
    QAction *actGoBill = nullptr, *actBillBack = nullptr, *actBillConfirm = nullptr, *actGoDispenser = nullptr,
            *actDispense = nullptr, *actGoCheckPayOut = nullptr, *actGoCheckPayOutFromDisp = nullptr,
            *actPrintPinPayOut = nullptr;
    QAction *actGoLauncher = nullptr, *actGoGame = nullptr, *actLauncherCancel = nullptr, *actGoWeb = nullptr;

    // ---- timers and watchers (MainFormTimers.cpp)
    void tmrWebTimer();
    void IdleTimeout() override;
    void GameIdleTimeout();

    // ---- money (MainFormMoney.cpp)
    void actGoBillExecute();
    void actBillBackExecute();
    void actBillConfirmExecute();
    void actGoDispenserExecute();
    void kbdPayOutKeyClick(int index);
    void actDispenseExecute();
    void actGoCheckPayOutExecute();
    void actGoCheckPayOutFromDispExecute();
    void actPrintPinPayOutExecute();
    void ReportDispenserBlocked();
    void UpdatePinPayFromDispButton();
    void OfficeBillAccepted(qint32 amount) override;
    void OfficePayOutDone(qint32 requested, qint32 paid);
    void OfficeDispenseError(int code, int notPaid);
    void OfficeBillOrder(const TLocalBillOrder &order) override;
    void OfficePayOrder(const TLocalPayOrder &order) override;
    void OfficePinPayOutOrder(const TLocalPinPayOutOrder &order);
    void OfficeServerEvent(quint8 code, quint8 success, const QString &text) override;
    void UploadDone(const TUploadJob &job);
    /// Refusals of CanPayOut that come from the dispenser itself.
    static bool IsDeviceFault(int reason);

    // ---- login and registration (MainFormLogin.cpp)
    void actAuthorizeExecute();
    void AutoLogin();
    void btnSaveLoginPassClick();
    void actLogOutExecute();
    void OfficeLogout() override;
    void actGoRegisterExecute();
    void actRegisterExecute();
    void kbdRegPhoneKeyClick(int index);
    void OfficePinCodeReply(const QByteArray &reply);
    void PrintPinCodeReceipt(const QString &pin);
    void LoginWithPinCode(const QString &pin);
    void actGoRestorePasswordExecute();
    void RestorePasswordClosed(int result);
    /// The digits typed into the phone mask so far.
    QString PhoneDigits() const;
    void ShowPhoneMask();

    // ---- games, the launcher and the web screen (MainFormGames.cpp)
    void actGoGameExecute();
    void actGoLauncherExecute();
    void tmrLauncherTimer();
    void KillGame();
    /// The web tick's look at the game client: notices when it has ended.
    void WatchGameProcess();
    void LauncherProgress(const TLauncherProgress &progress);
    void actLauncherCancelExecute();
    /// The resource server folder of the game client, with its trailing "/"; empty when not set.
    QString GameResourcePath() const;
    void OpenUrl(const QString &url);
    /// Opens Url with the player's login and password posted as a form.
    void OpenUrlWithLogin(const QString &url);
    /// The web store's form: name, pass and dummy, each value form-encoded.
    static QByteArray NetStoreBody(const QString &login, const QString &password);
    /// Starts FileName with Arguments in Directory; what goes wrong is a notice.
    void ExecFile(const QString &fileName, const QStringList &arguments, const QString &directory);
    void WebClosed();
    void MenuFrameClosed(TBaseKioskFrame *frame, int result);
    void DirectBillFrameClosed(int result);

    // ---- operator screens (MainFormOperator.cpp)
    void UpdateSystemStats();
    void PrepareDispIncassation();
    void PrepareSetNominals();
    void BillOptionsFrameClosed(int result);
    void OfficeWindowsLockRequired(quint8 required);
    void LockNoticeTimeout();
    /// Handlers that no control of the layout is bound to; kept for what may bind them.
    void btnPayServiceClick();
    /// Switches the glow button's image between its first two.
    static void btnLogOutEnabledClick(QAbstractButton *button);

protected:
    void StartMessage() override;
    void ShowScreenValue(int screen) override { ShowScreen(quint8(screen)); }
    /// The link was lost: the player's session ends; an operator's, on the
    /// kiosk's own login, goes on (MainFormOperator.cpp).
    void LogOut() override;
    bool ReconnectPaused() const override { return CurrentScreen == msNone; }
    void AppEventsException(const TUnhandledException &e) override;
    void FormClose() override;

private:
    void FormCreate();
    void ReadIniKeys();
    void CreateFrames();
    void WireOffice();
    /// The layout (MainFormLayout.cpp).
    void BuildHeader();
    void BuildPages();
    void BuildMainMenuPage();
    void BuildAuthorizePage();
    void BuildRegisterPages();
    void BuildOfficePage();
    void BuildMoneyPages();
    void BuildGamePages();
    void BuildOperatorPages();
    void CreateActions();
    void CreateGameActions();
    void CreateOperatorActions();
    /// The preparation of one screen; false when nothing at all may happen.
    bool PrepareScreen(quint8 screen);
    void PostAutoLogin();
    void WMAutoLogin();
    void ShowOfficeHeader();
    QString BalanceText() const;

    bool m_fatalRunning = false;
};
