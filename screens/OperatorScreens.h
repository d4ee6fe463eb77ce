#pragma once
// The operator's pages of a main form, reached from the service login: the
// system menu with the cashbox's and the cassettes' counters, the collection
// of the cashbox with its receipt, the cashbox limits through the
// bill-options frame, the loading of the dispenser's cassettes and the
// nominals of a recycler, the printer test, the kiosk's system login and
// password, the terminal's registration on the server, the unlocking of the
// machine, and the notes and payouts whose fate the kiosk could not tell,
// listed on the system menu and settled on page "SettleUncertain". Both main forms put them on their notebooks; the reduced form
// leaves out what it has no use for (the dispenser, the login change, the
// unlocking).
//
// The pages "SystemOptions", "KioskRegister", "UnlockWindows" and "SettleUncertain" are shown
// without the form's screen switch, so they never change its current screen;
// the system menu and the dispenser's page belong to screens of the form and
// are prepared from its switch (UpdateSystemStats, PrepareDispIncassation,
// PrepareSetNominals). Main thread only.
#include "DataBaseRecords.h"
#include "IncassationReceipt.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;
class TKioskFormBase;
class TKioskOffice;
class TTouchKeyboard;
class TfrmBillOptions;

class TOperatorScreens : public QObject {
    Q_OBJECT
public:
    /// What the form the pages sit on gives them.
    struct THost {
        TKioskFormBase *Form = nullptr;
        /// The form's screens: the system menu, the bill-options frame and (with
        /// the dispenser) the loading and nominal-setting modes of page "DispIncassation".
        int SystemMenu = 0;
        /// The bill-options frame's screen.
        int BillOptions = 0;
        int DispIncassation = -1;
        int SetNominals = -1;
        std::function<void(int screen)> ShowScreen;
        std::function<int()> CurrentScreen;
        /// The form's action that shows the system menu (the pages' back buttons).
        QAction *GoSystemMenu = nullptr;
        /// The system login of the running service session, kept by the form.
        std::function<QString()> ServiceLogin;
        std::function<void(const QString &login)> SetServiceLogin;
        /// Entering the options page restarts the idle clock; may stay unset.
        std::function<void()> RestartIdle;
        /// Key handler of the pages' text keyboards (the language key); may stay unset.
        std::function<void(TTouchKeyboard *board, int key)> TextKeyClick;
    };
    struct TFeatures {
        /// The dispenser's group, its loading and a recycler's nominals.
        bool Dispenser = true;
        /// The system login's change beside the password's.
        bool LoginChange = true;
        /// Page "UnlockWindows" and its button on the system menu.
        bool Unlock = true;
        /// The collection receipt's fixed sum and nominal lines.
        bool FixedReceiptLabels = false;
    };

    /// Makes the actions; the pages follow with BuildPages.
    TOperatorScreens(const THost &host, const TFeatures &features);
    ~TOperatorScreens() override;

    /// Adds the pages to the form's notebook at design size.
    void BuildPages();

    // ---- what the form's screen switch and its other parts call
    /// The counters of the system menu and which of its actions can be used.
    void UpdateSystemStats();
    void PrepareDispIncassation();
    void PrepareSetNominals();
    /// The bill-options frame (the form's) was closed with Result.
    void BillOptionsClosed(TfrmBillOptions *frame, int result);
    /// The form's notebook shows Page now: the options and registration pages start empty.
    void PageChanged(QWidget *page);
    /// A page of these that takes input and is shown without the form's screen switch.
    bool IsDirectPage(const QWidget *page) const;

    // ---- operations
    /// The keys of Board from the configured nominals, in a grid filling it.
    void FillNominalKeys(TTouchKeyboard *board);
    void UpdateIncassationSums();
    /// Kinds: bit 0 the cashbox, bit 1 the upper cassette, bit 2 the lower.
    /// Books each with the office, prints the receipt, and tells what was
    /// done; a kind whose booking raised has a negative id and its failure text.
    static constexpr int KindCashbox = 1;
    static constexpr int KindUpper = 2;
    static constexpr int KindLower = 4;
    struct TIncassationOutcome {
        TIncassationResult Result;
        QStringList Failures;
    };
    TIncassationOutcome DoIncassation(int kinds, quint16 upperNominal, quint16 upperCount, quint16 lowerNominal,
                                      quint16 lowerCount);

    // ---- handlers
    void actGoOptionsExecute();
    void actChangeSystemPassExecute();
    void actChangeSystemLoginExecute();
    void actGoSelfRegisterExecute();
    void actSelfRegistrationExecute();
    void btnGoPrinterTestClick();
    void actTestPrintExecute();
    void actGoBillIncassationExecute();
    void actBillIncassationExecute();
    void actGoBillOptionsExecute();
    void actGoDispIncassationExecute();
    void kbdNominalKeyClick(int cassette, int key);
    void kbdIncassationKeyClick(int cassette, int key);
    void btnCassetteEnableClick(QPushButton *toggle);
    void actDispIncassationExecute();
    void actEmptyDispenserExecute();
    void actGoDispSetNominalsExecute();
    void actDispSetNominalsExecute();
    void actGoUnlockWindowsExecute();
    void actUnlockWindowsExecute();
    void actGoSettleUncertainExecute();
    void actNoteFoundExecute();
    void actNoteNotFoundExecute();
    void actPayoutPaidExecute();
    void actPayoutNotPaidExecute();
    void kbdPaidAmountKeyClick(int key);

    // ---- actions (named as the handlers without "Execute")
    QAction *actGoOptions = nullptr, *actChangeSystemPass = nullptr, *actChangeSystemLogin = nullptr,
            *actGoSelfRegister = nullptr, *actSelfRegistration = nullptr, *actTestPrint = nullptr,
            *actGoBillIncassation = nullptr, *actBillIncassation = nullptr, *actGoBillOptions = nullptr,
            *actGoDispIncassation = nullptr, *actDispIncassation = nullptr, *actEmptyDispenser = nullptr,
            *actGoDispSetNominals = nullptr, *actDispSetNominals = nullptr, *actGoUnlockWindows = nullptr,
            *actUnlockWindows = nullptr, *actGoSettleUncertain = nullptr, *actNoteFound = nullptr,
            *actNoteNotFound = nullptr, *actPayoutPaid = nullptr, *actPayoutNotPaid = nullptr;

    // ---- page "SystemMenu"
    QWidget *pgSystemMenu = nullptr;
    QLabel *lblSystemHeader = nullptr;
    QPushButton *btnGoOptions = nullptr, *btnGoSelfRegister = nullptr, *btnGoPrinterTest = nullptr,
                *btnGoUnlockWindows = nullptr;
    QGroupBox *grbDispenser = nullptr;
    QLabel *lblDispStatCap0 = nullptr, *lblDispStat0 = nullptr, *lblDispStatCap1 = nullptr, *lblDispStat1 = nullptr;
    QPushButton *btnDispIncassation = nullptr, *btnSetNominals = nullptr;
    QGroupBox *grbBillAcceptor = nullptr;
    QLabel *Label14 = nullptr, *lblBillStat = nullptr;
    QPushButton *btnBillIncassation = nullptr, *btnGoBillIncassation = nullptr;
    /// What waits for the operator's check: hidden while nothing does.
    QLabel *lblUncertain = nullptr;
    QListWidget *lstUncertain = nullptr;
    QPushButton *btnGoSettleUncertain = nullptr;
    // ---- page "DispIncassation"
    QWidget *pgDispIncassation = nullptr;
    QLabel *lblDispIncassTitle = nullptr;
    QGroupBox *grbUpperCassette = nullptr, *grbLowerCassette = nullptr;
    QLineEdit *edtIncassNominal0 = nullptr, *edtIncassNominal1 = nullptr;
    QLineEdit *edtIncassCount0 = nullptr, *edtIncassCount1 = nullptr;
    QLabel *lblIncassSum0 = nullptr, *lblIncassSum1 = nullptr;
    QLabel *lblDispIncassNominal0 = nullptr, *lblDispIncassNominal1 = nullptr;
    QLabel *lblDispIncassCount0 = nullptr, *lblDispIncassCount1 = nullptr;
    QLabel *lblDispIncassAmount0 = nullptr, *lblDispIncassAmount1 = nullptr;
    TTouchKeyboard *kbdNominal0 = nullptr, *kbdNominal1 = nullptr;
    TTouchKeyboard *kbdIncassation0 = nullptr, *kbdIncassation1 = nullptr;
    QPushButton *btnUpperCassetteEnable = nullptr, *btnLowerCassetteEnable = nullptr;
    QPushButton *btnDispIncassationNext = nullptr, *btnDispIncassationBack = nullptr;
    // ---- page "SystemOptions"
    QWidget *pgSystemOptions = nullptr;
    QLineEdit *edtCPOld = nullptr, *edtCPNew = nullptr, *edtCPConf = nullptr;
    QLineEdit *edtCLOld = nullptr, *edtCLNew = nullptr, *edtCLConf = nullptr;
    QPushButton *btnChangeSystemPass = nullptr, *btnChangeSystemLogin = nullptr, *btnOptionsBack = nullptr;
    TTouchKeyboard *kbdOptions = nullptr;
    // ---- page "KioskRegister"
    QWidget *pgKioskRegister = nullptr;
    QLabel *lbl5 = nullptr, *lbl6 = nullptr;
    QLineEdit *edtSlfRegLogin = nullptr, *edtSlfRegPassword = nullptr, *edtSlfRegComment = nullptr;
    QPushButton *btnKioskRegister = nullptr, *btnKioskRegisterBack = nullptr;
    TTouchKeyboard *kbdSelfRegister = nullptr;
    // ---- page "UnlockWindows"
    QWidget *pgUnlockWindows = nullptr;
    QLabel *lblUnlockWindows = nullptr;
    QPushButton *btnUnlockWindows = nullptr, *btnUnlockWindowsBack = nullptr;

    // ---- page "SettleUncertain": the item chosen on the system menu
    QWidget *pgSettleUncertain = nullptr;
    QLabel *lblSettleTitle = nullptr, *lblSettleInfo = nullptr, *lblPaidAmount = nullptr;
    QPushButton *btnNoteFound = nullptr, *btnNoteNotFound = nullptr, *btnPayoutPaid = nullptr,
                *btnPayoutNotPaid = nullptr, *btnSettleBack = nullptr;
    QLineEdit *edtPaidAmount = nullptr;
    TTouchKeyboard *kbdPaidAmount = nullptr;

    /// The pause between the notice of a successful unlock and the reboot.
    int UnlockRebootPauseMs = 500;

private:
    TKioskOffice *Office() const;
    void Notice(const QString &text, int returnScreen);
    void BuildSystemMenuPage();
    void BuildDispIncassationPage();
    void BuildSystemOptionsPage();
    void BuildKioskRegisterPage();
    void BuildUnlockWindowsPage();
    void BuildSettleUncertainPage();
    /// The list of what waits, from the office; the first item chosen.
    void UpdateUncertain();
    /// Settles the item of the page: the operator is told Text, or why not, back on the system menu.
    void SettleUncertain(const std::function<bool(TKioskOffice *)> &settle, const QString &text);
    /// Kopecks typed on the page's pad; -1 when that is no amount.
    qint64 PaidAmount() const;
    void BuildCassetteGroup(int cassette, QGroupBox *group);
    /// Both cassettes of the loading page ready for one of its two modes.
    void PrepareCassettes(bool setNominals);
    QPushButton *Toggle(int cassette) const;
    QLineEdit *NominalEdit(int cassette) const;
    QLineEdit *CountEdit(int cassette) const;
    /// The toggle is enabled and down.
    bool Selected(int cassette) const;
    QString WrongValueText(int cassette) const;
    TTouchKeyboard *TextKeyboard(QWidget *page, const QString &name);

    THost m_host;
    TFeatures m_features;
    /// What the system menu lists, in its order, and the item on page "SettleUncertain".
    QList<TUncertainOutcome> m_uncertain;
    TUncertainOutcome m_settling;
};
