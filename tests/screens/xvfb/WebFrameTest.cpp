// The browser frame on a real X display with the web engine, against pages of
// the test HTTP server: titles, the form POST, refused windows and downloads,
// typed addresses, the toolbar and the end of a session.
#include "WebFrame.h"

#include "DayLogProbe.h"
#include "EventWait.h"
#include "Screenshot.h"
#include "TMSUtils.h"
#include "TestHttpServer.h"
#include "TouchKeyboard.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

constexpr int kLoadMs = 20000;

QByteArray Page(const QByteArray &title, const QByteArray &body = {})
{
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

class WebFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MakeFrame(false);
    }

    void MakeFrame(bool editAddress)
    {
        const QString ini = dir.filePath("tervane.ini");
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(editAddress ? "[Web]\r\nEditAddress=1\r\n" : "[Web]\r\n");
        f.close();
        frame.reset(); // the old frame, if any, before its host goes
        host = std::make_unique<QWidget>();
        host->resize(TFrmWeb::DesignWidth, TFrmWeb::DesignHeight);
        frame = std::make_unique<TFrmWeb>(host.get(), ini);
        frame->OnClose = [this](QObject *sender) { closes << sender; };
        QObject::connect(frame->WebBrowser, &QWebEngineView::loadFinished, [this](bool ok) {
            ++loads;
            lastLoadOk = ok;
        });
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    /// Starts a load and waits for its end.
    bool Loaded(const std::function<void()> &start)
    {
        const int before = loads;
        start();
        return WaitUntil([&] { return loads > before; }, kLoadMs);
    }

    QString Url(const QString &path) const { return server.BaseUrl() + path; }

    QTemporaryDir dir;
    TDayLogProbe log;
    TTestHttpServer server;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<TFrmWeb> frame;
    QList<QObject *> closes;
    int loads = 0;
    bool lastLoadOk = false;
};

TEST_F(WebFrameTest, APageLoadsShowsItsTitleAndTheToolbarFollowsTheLoad)
{
    server.SetPage("start", Page("Lumivex Start", "<h1>Welcome</h1>"));
    EXPECT_EQ(frame->btnRefreshStop->defaultAction(), frame->actStop);
    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("start")); }));
    EXPECT_TRUE(lastLoadOk);
    ASSERT_TRUE(WaitUntil([&] { return frame->edtAddress->text() == "Lumivex Start"; }, 5000))
        << frame->edtAddress->text().toStdString();
    EXPECT_FALSE(frame->Busy());
    EXPECT_EQ(frame->btnRefreshStop->defaultAction(), frame->actRefresh);
    EXPECT_EQ(frame->ProgressBar->value(), 0);
    EXPECT_TRUE(frame->edtAddress->isReadOnly()) << "EditAddress is off";
    SaveScreenshot(host.get(), "WebFrame-page");

    // Back with no history changes neither the page nor the box.
    frame->btnBack->click();
    PumpFor(300);
    EXPECT_EQ(frame->WebBrowser->url().toString(), Url("start"));
    EXPECT_EQ(frame->edtAddress->text(), "Lumivex Start");

    // A page that takes its time: the button stops it, then refreshes.
    TTestHttpServer::TAnswer slow;
    slow.body = Page("Slow", QByteArray(4000, 'x'));
    slow.contentType = "text/html";
    slow.chunkSize = 100;
    slow.chunkDelayMs = 50;
    server.Set("slow", slow);
    const int before = loads;
    frame->Navigate(Url("slow"));
    // Stopped once the page has begun to arrive, so that it is the one to refresh.
    ASSERT_TRUE(WaitUntil([&] { return frame->WebBrowser->url().toString() == Url("slow"); }, 5000));
    ASSERT_TRUE(frame->Busy());
    EXPECT_EQ(frame->btnRefreshStop->defaultAction(), frame->actStop);
    frame->btnRefreshStop->click();
    ASSERT_TRUE(WaitUntil([&] { return loads > before; }, kLoadMs));
    EXPECT_EQ(frame->btnRefreshStop->defaultAction(), frame->actRefresh);
    EXPECT_EQ(server.CountRequests("slow"), 1);
    ASSERT_TRUE(Loaded([&] { frame->btnRefreshStop->click(); }));
    EXPECT_EQ(server.CountRequests("slow"), 2) << "refresh opens the address again";
}

TEST_F(WebFrameTest, NavigatePostSendsExactlyTheBodyAsAForm)
{
    server.SetPage("store", Page("Store"));
    const QByteArray body = "name=player7&pass=p%26ss%3Dw&dummy=a";
    ASSERT_TRUE(Loaded([&] { frame->NavigatePost(Url("store"), body); }));
    const TTestHttpServer::TRequest post = server.LastRequest("store");
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.body, body);
    EXPECT_EQ(post.headers.value("content-length"), QByteArray::number(body.size()));

    // Without a body it is a plain navigation.
    ASSERT_TRUE(Loaded([&] { frame->NavigatePost(Url("store"), {}); }));
    EXPECT_EQ(server.LastRequest("store").method, "GET");
    EXPECT_TRUE(server.LastRequest("store").body.isEmpty());
}

TEST_F(WebFrameTest, ARequestForANewWindowOpensNone)
{
    // A link with a target over the whole page, and a script that tries a pop-up.
    server.SetPage("links", Page("Links", "<a id='l' href='/popup' target='_blank' "
                                          "style='display:block;width:100vw;height:100vh'>open</a>"
                                          "<script>window.open('/scripted', 'w');</script>"));
    server.SetPage("popup", Page("Popup"));
    server.SetPage("scripted", Page("Scripted"));
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("links")); }));
    PumpFor(500);
    // A real click on the link, through the view's input widget.
    QWidget *input = frame->WebBrowser->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return frame->RefusedWindows() >= 1; }, 5000)) << "the click never asked for a window";
    PumpFor(1000);
    EXPECT_EQ(server.CountRequests("popup"), 0);
    EXPECT_EQ(server.CountRequests("scripted"), 0);
    EXPECT_EQ(frame->WebBrowser->url().toString(), Url("links"));
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    EXPECT_TRUE(log.WaitFor("New window refused"));
}

TEST_F(WebFrameTest, AfterCloseTheLastPlayersPagesAndCookiesAreGone)
{
    TTestHttpServer::TAnswer login;
    login.body = Page("Logged in");
    login.contentType = "text/html";
    login.headers = {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "remember=xyz; Path=/; Max-Age=3600"}};
    server.Set("login", login);
    server.SetPage("account", Page("Account"));
    server.SetPage("next", Page("Next player"));

    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("login")); }));
    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("account")); }));
    const QByteArray cookies = server.LastRequest("account").headers.value("cookie");
    EXPECT_TRUE(cookies.contains("session=abc")) << "cookies work within a session: " << cookies.toStdString();
    EXPECT_TRUE(cookies.contains("remember=xyz"));
    EXPECT_TRUE(frame->WebBrowser->history()->canGoBack());

    ASSERT_TRUE(Loaded([&] { frame->AdvGlowButton1->click(); }));
    EXPECT_EQ(closes, QList<QObject *>{frame.get()});
    EXPECT_EQ(frame->WebBrowser->url().toString(), "about:blank");
    EXPECT_FALSE(frame->WebBrowser->history()->canGoBack());
    frame->btnBack->click();
    PumpFor(500);
    EXPECT_EQ(frame->WebBrowser->url().toString(), "about:blank");
    EXPECT_EQ(server.CountRequests("account"), 1) << "going back found nothing";

    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("next")); }));
    EXPECT_FALSE(server.LastRequest("next").headers.contains("cookie"))
        << server.LastRequest("next").headers.value("cookie").toStdString();
}

TEST_F(WebFrameTest, ADownloadIsRefused)
{
    TTestHttpServer::TAnswer file;
    file.body = "binary data";
    file.headers = {{"Content-Disposition", "attachment; filename=\"kiosk-test-download.bin\""}};
    server.Set("file.bin", file);
    server.SetPage("start", Page("Start"));
    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("start")); }));
    frame->Navigate(Url("file.bin"));
    ASSERT_TRUE(WaitUntil([&] { return frame->RefusedDownloads() == 1; }, kLoadMs));
    EXPECT_TRUE(log.WaitFor("Download refused: " + Url("file.bin")));
    PumpFor(500);
    EXPECT_EQ(frame->WebBrowser->url().toString(), Url("start")) << "the page stays";
}

TEST_F(WebFrameTest, ATypedAddressMayOnlyBeAWebPage)
{
    MakeFrame(true);
    EXPECT_FALSE(frame->edtAddress->isReadOnly());
    server.SetPage("typed", Page("Typed"));
    const auto type = [&](const QString &text) {
        frame->edtAddress->setText(text);
        QTest::keyClick(frame->edtAddress, Qt::Key_Return);
    };
    for (const QString &refused : {QStringLiteral("file:///etc/passwd"), QStringLiteral("view-source:") + Url("typed"),
                                   QStringLiteral("javascript:alert(1)"), QStringLiteral("data:text/html,x")}) {
        const int before = loads;
        type(refused);
        PumpFor(300);
        EXPECT_EQ(loads, before) << refused.toStdString();
    }
    EXPECT_TRUE(log.WaitFor("Typed address refused: file:///etc/passwd"));
    EXPECT_EQ(server.CountRequests("typed"), 0);
    ASSERT_TRUE(Loaded([&] { type(Url("typed")); }));
    EXPECT_EQ(server.CountRequests("typed"), 1);
}

TEST_F(WebFrameTest, TheToolbarKeepsItsWidthsAndTheAddressPanelTakesTheRest)
{
    EXPECT_EQ(frame->ToolBar->height(), 58);
    EXPECT_EQ(frame->Panel->width(), TFrmWeb::DesignWidth - 560 - 20);
    EXPECT_EQ(frame->edtAddress->width(), frame->Panel->width() - frame->edtAddress->x() - 8);
    EXPECT_EQ(frame->edtAddress->height(), frame->Panel->height() / 2);
    EXPECT_EQ(frame->ProgressBar->y(), frame->edtAddress->y() + frame->edtAddress->height() + 6);
    EXPECT_EQ(frame->ProgressBar->y() + frame->ProgressBar->height(), frame->Panel->height() - 6);
    EXPECT_EQ(frame->AdvGlowButton1->geometry().right() + 1, TFrmWeb::DesignWidth - 20);
    frame->resize(1280, 800);
    EXPECT_EQ(frame->Panel->width(), 1280 - 560 - 20);
    EXPECT_EQ(frame->WebBrowser->geometry(), QRect(0, 58, 1280, 800 - 58));
}

TEST_F(WebFrameTest, TheKeyboardToggleShowsAKeyboardThatTypesIntoThePage)
{
    TRusEngKeyLayout::Load(frame->kbdWeb, TRusEngKeyLayout::English);
    const int keyboardHeight = frame->kbdWeb->height();
    ASSERT_GT(keyboardHeight, 0);
    server.SetPage("form", Page("Form", "<input id='f' style='position:absolute;left:0;top:0;width:400px;height:60px'>"));
    ASSERT_TRUE(Loaded([&] { frame->Navigate(Url("form")); }));

    EXPECT_FALSE(frame->kbdWeb->isVisible());
    frame->btnKeyboard->click();
    EXPECT_TRUE(frame->kbdWeb->isVisible());
    EXPECT_TRUE(frame->btnKeyboard->isChecked());
    EXPECT_EQ(frame->btnKeyboard->property("imageIndex").toInt(), 1);
    EXPECT_EQ(frame->kbdWeb->geometry(),
              QRect(0, TFrmWeb::DesignHeight - keyboardHeight, TFrmWeb::DesignWidth, keyboardHeight));
    EXPECT_EQ(frame->WebBrowser->geometry().bottom() + 1, TFrmWeb::DesignHeight - keyboardHeight);

    // The player touches the page's field, then the keys reach it as typing would.
    host->activateWindow(); // there is no window manager to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QWidget *input = frame->WebBrowser->focusProxy();
    ASSERT_NE(input, nullptr);
    const auto evaluate = [&](const QString &script) {
        QString result = QStringLiteral("<none>");
        frame->WebBrowser->page()->runJavaScript(script, [&](const QVariant &v) { result = v.toString(); });
        WaitUntil([&] { return result != QStringLiteral("<none>"); }, 2000);
        return result;
    };
    frame->WebBrowser->setFocus();
    PumpFor(500);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 30));
    ASSERT_TRUE(WaitUntil([&] { return evaluate("document.hasFocus() && document.activeElement.id") == "f"; }, 5000))
        << "the touch never focused the field: "
        << evaluate("document.hasFocus() + ' ' + document.activeElement.tagName").toStdString();
    for (const QString &letter : {QStringLiteral("q"), QStringLiteral("w")}) {
        int key = -1;
        for (int i = 0; i < frame->kbdWeb->KeyCount(); ++i)
            if (frame->kbdWeb->ShownCaption(i) == letter)
                key = i;
        ASSERT_GE(key, 0) << letter.toStdString();
        frame->kbdWeb->PressKey(key);
    }
    EXPECT_TRUE(WaitUntil([&] { return evaluate("document.getElementById('f').value") == "qw"; }, 5000))
        << evaluate("document.getElementById('f').value").toStdString();
    SaveScreenshot(host.get(), "WebFrame-keyboard");

    frame->btnKeyboard->click();
    EXPECT_FALSE(frame->kbdWeb->isVisible());
    EXPECT_EQ(frame->btnKeyboard->property("imageIndex").toInt(), 0);
    EXPECT_EQ(frame->WebBrowser->geometry().bottom() + 1, TFrmWeb::DesignHeight);
}

} // namespace
