// The form's answers to the server's other events, the crash file's upload,
// the hand-over to the updater, and the fatal-error road.
#include "MainFormFixture.h"

#include "EventWait.h"
#include "OfficeAnswers.h"
#include "TestUploadServer.h"
#include "UpdateCheckerFrm.h"

#include <QFile>
#include <QLineEdit>
#include <QTimer>

TEST_F(MainFormTest, UpdateVerdictHandsOverToTheUpdater)
{
    server.Hello.Verdict = 0;
    server.Hello.Update = 2;
    server.Hello.FromCache = true;
    StartForm(false);
    ASSERT_TRUE(WaitUntil([&] { return terminateRequests > 0; }, 8000)) << updaterErrors.join("; ").toStdString();
    EXPECT_TRUE(form->UpdateChecker->Started()) << updaterErrors.join("; ").toStdString();
    EXPECT_TRUE(form->UpdateChecker->Silent);
    // The updater was written beside the kiosk with its settings and started.
    ASSERT_FALSE(plat.started.isEmpty());
    EXPECT_TRUE(plat.started.last().program.endsWith("updater")) << plat.started.last().program.toStdString();
    QFile settings(dir.filePath("updater.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray ini = settings.readAll();
    EXPECT_TRUE(ini.contains("AutoRun=" + QFile::encodeName(dir.filePath("tervane")))) << ini.toStdString();
    EXPECT_TRUE(ini.contains("GameUpdateFromCache=1")) << ini.toStdString();
}

TEST_F(MainFormTest, TerminalLoginShowsTheIdAndClearsTheHeader)
{
    StartForm();
    EXPECT_EQ(Text("lblTerminalID"), "ID=17");
    EXPECT_EQ(Text("lblHeaderMessage"), "");
    EXPECT_EQ(Text("lblSystemHeader"), "");
    EXPECT_TRUE(form->FolderSync) << "the cache mirror comes with the first connection";
}

TEST_F(MainFormTest, ServerMessageIsShownWithTheMenuButton)
{
    StartForm();
    QByteArray body(1004, '\0');
    const QByteArray text = "Profilaktika v 23:00";
    body.replace(0, text.size(), text);
    // A negative result code: the text itself is shown.
    body.replace(1000, 4, QByteArray::fromHex("ffffffff"));
    OfficeAnswers::Push(server, 37, body);
    ASSERT_TRUE(WaitPage(QStringLiteral("Message")));
    EXPECT_EQ(Text("lblMessage"), "Profilaktika v 23:00");
    EXPECT_TRUE(Shown("btnMessageMenu"));
}

namespace {

class CrashFileTest : public MainFormTest {
protected:
    /// The upload server where the terminal login sends uploads, and a crash file beside the INI file.
    void PrepareCrashFile(quint8 answer)
    {
        ASSERT_TRUE(uploads.Listen());
        uploads.AnswerByte = answer;
        server.Login.UploadPort = uploads.Port();
        // The office sends the crash file beside the running executable on its own; this one is the form's.
        plat.currentExecutable = dir.filePath(QStringLiteral("elsewhere/tervane"));
        WriteCrashFile("crash report");
    }
    void WriteCrashFile(const QByteArray &text)
    {
        QFile elf(dir.filePath("tervane.elf"));
        ASSERT_TRUE(elf.open(QIODevice::WriteOnly));
        elf.write(text);
    }
    TTestUploadServer uploads;
};

} // namespace

TEST_F(CrashFileTest, SentOncePerRun)
{
    PrepareCrashFile(1);
    StartForm();
    ASSERT_TRUE(WaitUntil([&] { return !uploads.Uploads.isEmpty(); }, 8000));
    EXPECT_EQ(uploads.Uploads.first().Kind, 0);
    EXPECT_EQ(uploads.Uploads.first().JobId, -1);
    EXPECT_EQ(uploads.Uploads.first().TerminalArg, 17);
    ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(dir.filePath("tervane.elf")); }, 5000)) << "deleted once sent";

    // A later terminal login of the same run leaves a new crash file alone.
    WriteCrashFile("another");
    server.CloseMain();
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksOffline; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksIdle; }, 15000));
    PumpFor(500);
    EXPECT_EQ(uploads.Uploads.size(), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("tervane.elf")));
}

TEST_F(CrashFileTest, FailedUploadIsTriedAgainAtTheNextLogin)
{
    PrepareCrashFile(0);
    StartForm();
    ASSERT_TRUE(WaitUntil([&] { return uploads.Uploads.size() == 1; }, 8000));
    ASSERT_TRUE(WaitUntil([&] { return !form->ElfUploadStarted; }, 5000));
    EXPECT_TRUE(QFile::exists(dir.filePath("tervane.elf")));
    uploads.AnswerByte = 1;
    server.CloseMain();
    ASSERT_TRUE(WaitUntil([&] { return uploads.Uploads.size() == 2; }, 20000));
}

TEST_F(MainFormTest, ExceptionEscapingAHandlerRestartsThroughTheCountdown)
{
    StartForm();
    // A handler of no one's making throws: the application object catches it.
    QTimer::singleShot(0, form.get(), [] { throw std::runtime_error("boom in a timer"); });
    ASSERT_TRUE(WaitUntil([&] { return restarts == 1; }, 5000));
    EXPECT_EQ(form->Office(), nullptr) << "the office is freed first";
    bool logged = false;
    for (const QString &line : LogLines())
        logged = logged || line.contains("boom in a timer");
    EXPECT_TRUE(logged);
}

TEST_F(MainFormTest, ExceptionInAnActionTakesTheSameRoad)
{
    StartForm();
    form->ModifierSource = []() -> int { throw std::runtime_error("keyboard state unreadable"); };
    form->ShowScreen(msAuthorize);
    Find<QLineEdit>("edtAuthLogin")->setText("alice");
    Click(QStringLiteral("btnLoginEnter"));
    ASSERT_TRUE(WaitUntil([&] { return restarts == 1; }, 5000));
    EXPECT_EQ(form->Office(), nullptr);
}

TEST_F(MainFormTest, OfficeThatCannotStartEndsTheProgram)
{
    WriteIni();
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TKioskFormPlace place;
    place.IniFile = dir.filePath(QStringLiteral("tervane.ini"));
    place.AppDir = dir.path();
    // The database folder is a file: the database cannot be opened.
    place.Office.DataBaseDir = dir.filePath(QStringLiteral("blocked"));
    place.Restart = [this] { ++restarts; };
    form = std::make_unique<TfrmMain>(place);
    form->show();
    PumpFor(1500);
    EXPECT_EQ(form->Office(), nullptr);
    EXPECT_EQ(restarts, 0) << "no fatal-error restart: the program ends";
}
