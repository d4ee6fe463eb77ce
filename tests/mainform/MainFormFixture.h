#pragma once
// A main form on real peers: the test back-office server with a player
// account on 127.0.0.1, the CCNET simulator as the bill acceptor and, when
// asked, a Puloon LCDM-2000 simulator as the dispenser, the embedded database
// in the test's folder, receipts printed to a PDF file there. The form is
// driven by object name as a person would touch it. KioskFormTest is the
// common part; MainFormTest runs the full form (Terminal MAIN).
#include "CCNetSimulator.h"
#include "DayLogProbe.h"
#include "ErrorHandling.h"
#include "FakePlatform.h"
#include "PuloonSimulator.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"
#include "alternateform.h"
#include "mainform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class QAbstractButton;
class TBillStat;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class KioskFormTest : public ::testing::Test {
protected:
    static constexpr int kBillPort = 3;
    static constexpr int kDispPort = 4;
    static constexpr quint8 kNote100 = 2; ///< bill types of the simulator's table
    static constexpr quint8 kNote500 = 3;
    static inline const QString kTerminal = QStringLiteral("00-11-22-33-44-55");

    void SetUp() override;
    void TearDown() override;

    /// The form under test; null before StartForm.
    virtual TKioskFormBase *Form() const = 0;
    /// Makes the form of the kind under test at Place.
    virtual void CreateForm(const TKioskFormPlace &place) = 0;
    virtual void DestroyForm() = 0;

    /// The INI file: Extra holds whole sections or keys appended to section
    /// Options (lines before the first section header).
    void WriteIni(const QString &extra = {});
    /// Creates and shows the form; waits for the office, the terminal login,
    /// the bank limit and (with one) the bill acceptor.
    void StartForm(bool waitReady = true);
    /// The cassettes on both sides: 100 x 50 and 500 x 20.
    void LoadCassettes();

    /// The form's own control of that name; a frame's control of the same
    /// name only when the form has none.
    template <typename T = QWidget> T *Find(const QString &name) const
    {
        if (!Form())
            return nullptr;
        const QList<T *> all = Form()->findChildren<T *>(name);
        for (T *w : all)
            if (!InsideFrame(w))
                return w;
        return all.isEmpty() ? nullptr : all.first();
    }
    static bool InsideFrame(const QObject *o);
    /// Clicks a shown and enabled button; fails the test otherwise.
    void Click(const QString &name);
    bool Shown(const QString &name) const;
    QString Text(const QString &name) const;
    /// Waits for the notebook page.
    bool WaitPage(const QString &page, int timeoutMs = 5000);
    /// Types Text on a text keyboard of the form, key by key.
    void Type(const QString &keyboard, const QString &text);
    /// The player types login and password and presses Enter.
    void LogIn(const QString &login = QStringLiteral("alice"), const QString &password = QStringLiteral("secret"));
    /// A note of the type goes into the cashbox and reaches the form.
    void Stack(quint8 billType);
    /// Waits for the notice page with a text that is not a waiting notice; that text.
    QString WaitResult(int timeoutMs = 10000);
    /// The kiosk's own operator login "operator" with the password "s3cret",
    /// stored as the operator would set it.
    void SetSystemLogin();
    /// The text of a PDF file as pdftotext lays it out; empty when it cannot be read.
    static QString PdfText(const QString &file);
    /// What the last printed document says.
    QString Receipt() const { return PdfText(dir.filePath(QStringLiteral("receipt.pdf"))); }
    /// The notice page's text (and a failure when another page shows).
    QString Notice() const;
    /// Presses the key of Board with that caption.
    void PressCaption(const QString &board, const QString &caption);
    /// Presses the digit keys of Board; '<' is its key "<-".
    void PressDigits(const QString &board, const QString &digits);
    /// From now on the server acknowledges each collection report the way it
    /// books it, and keeps the reports in Collections.
    void AcknowledgeCollections();
    /// The collection of that id still waits for the server's acknowledgement.
    bool Unreported(qint32 id) const;
    /// The bill acceptor's cashbox holds Count notes worth Sum, as stored.
    TBillStat &FillCashbox(quint16 count, qint32 sum);
    /// The receipt of the collection Id of that cashbox, its lines as the form prints them.
    void ExpectCashboxReceipt(qint32 id, quint16 count, qint32 sum);
    /// The form as it looks now, into the screenshot folder.
    void Shot(const QString &name);
    QStringList LogLines();

    bool withDispenser = false;
    /// Section Options' Terminal of the INI file.
    QString terminal = QStringLiteral("MAIN");
    QString extraIni;
    QTemporaryDir dir;
    platform::FakePlatform plat;
    TTestOfficeServer server;
    std::unique_ptr<TTestPlayerBank> bank;
    TCCNetSimulator sim;
    std::unique_ptr<TPuloonSimulator> disp;
    std::unique_ptr<TDayLogProbe> dayLog;
    int restarts = 0;
    int terminateRequests = 0;
    QStringList updaterErrors;
    QList<QByteArray> collections;
    QString oldCurrent;
    QByteArray oldPdf;
};

class MainFormTest : public KioskFormTest {
protected:
    TKioskFormBase *Form() const override { return form.get(); }
    void CreateForm(const TKioskFormPlace &place) override { form = std::make_unique<TfrmMain>(place); }
    void DestroyForm() override { form.reset(); }

    std::unique_ptr<TfrmMain> form;
};

/// The reduced form (Terminal ALT).
class AlternateFormTest : public KioskFormTest {
protected:
    AlternateFormTest() { terminal = QStringLiteral("ALT"); }
    TKioskFormBase *Form() const override { return form.get(); }
    void CreateForm(const TKioskFormPlace &place) override { form = std::make_unique<TfrmAlternate>(place); }
    void DestroyForm() override { form.reset(); }

    std::unique_ptr<TfrmAlternate> form;
};
