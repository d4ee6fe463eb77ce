// The self-update frame against the test HTTP server: the download beside a
// stand-in kiosk executable, the result codes and texts, the close delivered
// once, and the generated script run for real.
#include "UpdateFrame.h"

#include "EventWait.h"
#include "FakePlatform.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

/// A pid that belonged to a process of ours which has ended.
qint64 EndedPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"));
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

class UpdateFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/kiosk/";
        ASSERT_TRUE(QDir().mkpath(folder));
        plat.currentExecutable = folder + "tervane";
        plat.currentPid = 4321;
        platform::SetPlatform(&plat);
        previousFolder = QDir::currentPath();
        QDir::setCurrent(folder); // the kiosk works in its own folder

        host.resize(TBaseKioskFrame::DesignWidth, TBaseKioskFrame::DesignHeight);
        frame = new TfrmUpdate(&host, false, QPixmap());
        frame->OnFrameClose = [this](TBaseKioskFrame *, int result) { results.push_back(result); };
        host.show();
    }
    void TearDown() override
    {
        QDir::setCurrent(previousFolder);
        platform::SetPlatform(nullptr);
    }

    /// Shows the frame and waits for its close.
    bool RunUntilClosed(int timeoutMs = 5000)
    {
        EXPECT_TRUE(frame->StartUpdate());
        return WaitUntil([&] { return !results.empty(); }, timeoutMs);
    }

    QTemporaryDir dir;
    QString folder, previousFolder;
    platform::FakePlatform plat;
    TTestHttpServer server;
    QWidget host;
    TfrmUpdate *frame = nullptr;
    std::vector<int> results;
};

TEST_F(UpdateFrameTest, WithoutAnAddressItClosesAtOnce)
{
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(results, std::vector<int>{-1});
    EXPECT_EQ(frame->ResultText, "Не задан URL для обновления программного обеспечения");
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdateFrameTest, ADownloadedBuildIsPutInPlaceByTheScriptOnceTheKioskHasEnded)
{
    // A name a shell would expand or split, in Cyrillic.
    const QString name = QStringLiteral("киоск '1' $HOME");
    plat.currentExecutable = folder + name;
    plat.currentPid = EndedPid();
    WriteFile(folder + name, "#!/bin/sh\necho old > ran.txt\n");
    const QByteArray build = "#!/bin/sh\necho \"new $1\" > ran.txt\n";
    server.SetFile("builds/kiosk", build);
    frame->UpdateURL = server.BaseUrl() + "builds/kiosk";
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_EQ(frame->ResultText, "Операция успешно завершена");
    EXPECT_EQ(ReadAll(folder + "$$336697"), build);
    EXPECT_EQ(frame->pbDownload->value(), build.size());
    SaveScreenshot(frame, "UpdateFrame-done");

    const QByteArray script = ReadAll(folder + "selfupdate.sh");
    EXPECT_TRUE(script.contains("'киоск '\\''1'\\'' $HOME'")) << script.toStdString();
    EXPECT_TRUE(script.contains("mv -f -- '$$336697' ")) << script.toStdString();
    ASSERT_EQ(plat.started.size(), 1);
    EXPECT_EQ(plat.started[0].program, "/bin/sh");
    EXPECT_EQ(plat.started[0].args, QStringList{folder + "selfupdate.sh"});
    EXPECT_EQ(plat.started[0].workDir, QDir::currentPath());

    // What the started script does, run here where the test can wait for it.
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.start(QStringLiteral("/bin/sh"), {folder + "selfupdate.sh"});
    ASSERT_TRUE(sh.waitForFinished(20000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    EXPECT_EQ(ReadAll(folder + name), build);
    EXPECT_TRUE(QFileInfo(folder + name).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(folder + "$$336697"));
    EXPECT_EQ(ReadAll(folder + "ran.txt"), "new \n") << "the new build was started";
    EXPECT_TRUE(QFileInfo::exists(QDir::homePath())) << "nothing of the name was expanded";
}

TEST_F(UpdateFrameTest, TheScriptGivesUpWhenTheKioskNeverEnds)
{
    // This test's own process stands for a kiosk that does not end.
    WriteFile(folder + "selfupdate.sh", TfrmUpdate::ScriptText("tervane", QCoreApplication::applicationPid(), 2));
    WriteFile(folder + "tervane", "old");
    WriteFile(folder + "$$336697", "new");
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.start(QStringLiteral("/bin/sh"), {folder + "selfupdate.sh"});
    ASSERT_TRUE(sh.waitForFinished(20000)) << "the wait has an end";
    EXPECT_EQ(sh.exitCode(), 1);
    EXPECT_EQ(ReadAll(folder + "tervane"), "old");
    EXPECT_EQ(ReadAll(folder + "$$336697"), "new");
}

TEST_F(UpdateFrameTest, FailuresCloseWithTheirCodeAndText)
{
    struct Case {
        const char *name;
        bool folderBlocked;
        int status;
        int code;
        QString text;
    };
    const Case cases[] = {
        {"ServerError", false, 404, 3, "Ошибка при обновлении программного обеспечения"},
        {"FolderCannotBeMade", true, 200, 1, "Не удается создать файл в директории \"%1\""},
    };
    for (const Case &c : cases) {
        results.clear();
        plat.started.clear();
        if (c.folderBlocked) {
            // A plain file where the executable's folder would have to be.
            WriteFile(dir.path() + "/blocked", "x");
            plat.currentExecutable = dir.path() + "/blocked/kiosk/tervane";
        }
        server.SetStatus("builds/kiosk", c.status);
        if (c.status == 200)
            server.SetFile("builds/kiosk", "build");
        frame->UpdateURL = server.BaseUrl() + "builds/kiosk";
        ASSERT_TRUE(RunUntilClosed()) << c.name;
        EXPECT_EQ(results, std::vector<int>{c.code}) << c.name;
        const QString text = c.folderBlocked ? c.text.arg(dir.path() + "/blocked/kiosk/") : c.text;
        EXPECT_EQ(frame->ResultText, text) << c.name;
        EXPECT_TRUE(plat.started.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + "selfupdate.sh")) << c.name;
    }
}

TEST_F(UpdateFrameTest, CancelDuringTheDownloadClosesOnceAndAStartMeanwhileIsRefused)
{
    TTestHttpServer::TAnswer stall;
    stall.body = QByteArray(100000, 'b');
    stall.stallAfterBytes = 100;
    server.Set("builds/kiosk", stall);
    frame->UpdateURL = server.BaseUrl() + "builds/kiosk";
    ASSERT_TRUE(frame->StartUpdate());
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("builds/kiosk") == 1; }, 3000));
    EXPECT_FALSE(frame->StartUpdate()) << "a download is running";
    frame->btn1Click(); // the layout hides the button; its handler is the cancel
    PumpFor(500);       // the cancelled download's own result comes meanwhile
    EXPECT_EQ(results, std::vector<int>{-1});
    EXPECT_EQ(frame->ResultText, "Отменено пользовтелем");
    EXPECT_TRUE(plat.started.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "$$336697"));
}

} // namespace
