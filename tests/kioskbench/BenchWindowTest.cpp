// The control window: its buttons run the control's commands on the bench's
// devices and server, and it follows changes made through the socket.
#include "BenchControl.h"
#include "BenchWindow.h"
#include "EventWait.h"
#include "KioskBench.h"
#include "Screenshot.h"
#include "TestOfficeServer.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/// The bench in the test's own process, with no kiosk program.
TBenchSettings InFolder(const QString &folder)
{
    TBenchSettings s;
    s.Folder = folder;
    return s;
}

// Member order matters here: the bench is built from the folder, the control from the bench and
// the window from both. Destruction runs the other way, so the window goes before the objects it
// refers to and the folder is removed last.
struct WindowRig {
    QTemporaryDir dir;
    TKioskBench bench{InFolder(dir.filePath(QStringLiteral("bench")))};
    TBenchControl control{bench};
    std::unique_ptr<TBenchWindow> window;

    WindowRig()
    {
        // An ASSERT macro returns from its function, which a constructor does not allow, so a
        // failed start is only recorded and the window is still built.
        EXPECT_TRUE(bench.Start()) << bench.ErrorText().toStdString();
        window = std::make_unique<TBenchWindow>(bench, control);
        window->show();
    }
    // Null when no child has both this object name and this type.
    template <class T> T *Find(const char *name) const { return window->findChild<T *>(QString::fromLatin1(name)); }
    QString Status() { return control.Execute(QStringLiteral("status")); }
    QString Log() const { return Find<QPlainTextEdit>("memLog")->toPlainText(); }
};

TEST(BenchWindow, ButtonsRunTheControlsCommands)
{
    WindowRig rig;
    auto *cashbox = rig.Find<QPushButton>("btnCashbox");
    auto *link = rig.Find<QPushButton>("btnLink");
    auto *jam = rig.Find<QPushButton>("btnJam");
    ASSERT_TRUE(cashbox && link && jam);

    cashbox->click();
    // The spaces around the item make it match as a whole, so a longer name or value that merely
    // contains it does not count.
    EXPECT_TRUE(rig.Status().contains(QStringLiteral(" cashbox=out ")));
    EXPECT_EQ(cashbox->text(), "Replace the cashbox");
    cashbox->click();
    EXPECT_TRUE(rig.Status().contains(QStringLiteral(" cashbox=in ")));

    link->click();
    EXPECT_TRUE(rig.bench.Server().Refusing());
    link->click();
    EXPECT_FALSE(rig.bench.Server().Refusing());

    rig.Find<QPushButton>("btnEmptyCassette2")->click();
    // A cassette reads as count x note value: 0x500 is empty, and loading without a count puts in
    // 50 notes, 50x500.
    EXPECT_TRUE(rig.Status().contains(QStringLiteral(" cassette2=0x500 ")));
    rig.Find<QPushButton>("btnLoadCassette2")->click();
    EXPECT_TRUE(rig.Status().contains(QStringLiteral(" cassette2=50x500 ")));

    // No host has reset the validator: the note stays out, and the window says why.
    auto *note = rig.Find<QComboBox>("cmbNote");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->currentText(), "100");
    note->setCurrentText(QStringLiteral("500"));
    rig.Find<QPushButton>("btnInsert")->click();
    // The log line echoes the command as the window ran it, which shows that the value picked in
    // the list was the one sent.
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("> insert 500: error the validator does not draw the note in")))
        << rig.Log().toStdString();

    jam->click();
    EXPECT_TRUE(rig.Status().contains(QStringLiteral(" jam=yes ")));
    SaveScreenshot(rig.window.get(), QStringLiteral("kiosk_bench_control"));
}

TEST(BenchWindow, FollowsChangesMadeThroughTheSocket)
{
    WindowRig rig;
    auto *link = rig.Find<QPushButton>("btnLink");
    EXPECT_FALSE(link->isChecked());
    // No button is clicked, so the window can learn of the drop only from the bench's state.
    rig.control.Execute(QStringLiteral("link drop"));
    EXPECT_TRUE(WaitUntil([&] { return link->isChecked(); }, 3000));
    EXPECT_EQ(link->text(), "Restore the server link");
    EXPECT_TRUE(rig.bench.Server().Refusing()) << "following the state ran the command back";
    EXPECT_TRUE(rig.Find<QLabel>("lblStatus")->text().contains(QStringLiteral("link=dropped")));
    EXPECT_TRUE(rig.Find<QLabel>("lblPlayers")->text().contains(QStringLiteral("alice/1234/1000.00")));
}

} // namespace
