#pragma once
// The full main form on real peers: the test back-office server with a
// player account on 127.0.0.1, the CCNET simulator as the bill acceptor and,
// when asked, a Puloon LCDM-2000 simulator as the dispenser, the embedded
// database in the test's folder, receipts printed to a PDF file there. The
// form is driven by object name as a person would touch it.
#include "CCNetSimulator.h"
#include "DayLogProbe.h"
#include "ErrorHandling.h"
#include "FakePlatform.h"
#include "PuloonSimulator.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"
#include "mainform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class QAbstractButton;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class MainFormTest : public ::testing::Test {
protected:
    static constexpr int kBillPort = 3;
    static constexpr int kDispPort = 4;
    static constexpr quint8 kNote100 = 2; ///< bill types of the simulator's table
    static constexpr quint8 kNote500 = 3;
    static inline const QString kTerminal = QStringLiteral("00-11-22-33-44-55");

    void SetUp() override;
    void TearDown() override;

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
        if (!form)
            return nullptr;
        const QList<T *> all = form->findChildren<T *>(name);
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
    /// The form as it looks now, into the screenshot folder.
    void Shot(const QString &name);
    QStringList LogLines();

    bool withDispenser = false;
    QString extraIni;
    QTemporaryDir dir;
    platform::FakePlatform plat;
    TTestOfficeServer server;
    std::unique_ptr<TTestPlayerBank> bank;
    TCCNetSimulator sim;
    std::unique_ptr<TPuloonSimulator> disp;
    std::unique_ptr<TDayLogProbe> dayLog;
    std::unique_ptr<TfrmMain> form;
    int restarts = 0;
    int terminateRequests = 0;
    QStringList updaterErrors;
    QString oldCurrent;
    QByteArray oldPdf;
};
