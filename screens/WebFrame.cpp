#include "WebFrame.h"

#include "ErrorHandling.h"
#include "IniFile.h"
#include "KioskFrame.h"
#include "Platform.h"
#include "TouchKeyboard.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {
constexpr quint32 kMoneyGreen = 0xC0DCC0; // the class library's clMoneyGreen
constexpr int kButtonWidth = 99;
constexpr int kButtonHeight = 54;
constexpr int kKeyboardButtonWidth = 100;
constexpr int kSeparator = 8;
constexpr int kWideSeparator = 32;
constexpr int kAddressLeft = 60;

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[Web] ") + text);
}

/// The keyboard button's two images (index 0 up, 1 down), drawn here.
QIcon KeyboardIcon(bool down)
{
    QPixmap pixmap(92, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(down ? QColor(0, 90, 0) : QColor(40, 40, 40), 2));
    p.setBrush(down ? QColor(150, 220, 150) : QColor(235, 235, 235));
    p.drawRoundedRect(QRectF(6, 8, 80, 32), 5, 5);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 8; ++col)
            p.drawRect(QRectF(12 + col * 9, 13 + row * 9, 6, 6));
    p.drawRect(QRectF(26, 31, 40, 5));
    return QIcon(pixmap);
}

/// Gives Button one action: a second one would turn it into a menu button.
void SetAction(QToolButton *button, QAction *action)
{
    for (QAction *old : button->actions())
        if (old != action)
            button->removeAction(old);
    button->setDefaultAction(action);
}

QToolButton *ToolButton(QWidget *parent, const char *name, int width)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(48, 48));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(width, kButtonHeight);
    return button;
}
} // namespace

/// Keeps the player in the one view: a page's request for a new window
/// (a link with a target, a pop-up) opens nothing.
class TFrmWeb::TPage : public QWebEnginePage {
public:
    TPage(QWebEngineProfile *profile, TFrmWeb *frame) : QWebEnginePage(profile, frame->WebBrowser), m_frame(frame) {}

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        ++m_frame->m_refusedWindows;
        Log(QStringLiteral("New window refused on %1").arg(url().toString()));
        return nullptr;
    }

private:
    TFrmWeb *m_frame;
};

TFrmWeb::TFrmWeb(QWidget *owner, const QString &iniFileName) : QFrame(owner)
{
    setObjectName(QStringLiteral("frmWeb"));
    resize(DesignWidth, DesignHeight);
    const QString ini = iniFileName.isEmpty()
                            ? platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini"))
                            : iniFileName;
    const bool editAddress = TMemIniFile(ini).ReadBool(QStringLiteral("Web"), QStringLiteral("EditAddress"), false);

    const auto action = [this](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actGoBack = action("actGoBack", QStringLiteral("Назад"), QStyle::SP_ArrowBack);
    actGoForward = action("actGoForward", QStringLiteral("Вперед"), QStyle::SP_ArrowForward);
    actRefresh = action("actRefresh", QStringLiteral("Обновить"), QStyle::SP_BrowserReload);
    actStop = action("actStop", QStringLiteral("Остановить"), QStyle::SP_BrowserStop);
    actClose = action("actClose", QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton);
    connect(actGoBack, &QAction::triggered, this, [this] { actGoBackExecute(); });
    connect(actGoForward, &QAction::triggered, this, [this] { actGoForwardExecute(); });
    connect(actRefresh, &QAction::triggered, this, [this] { actRefreshExecute(); });
    connect(actStop, &QAction::triggered, this, [this] { actStopExecute(); });
    connect(actClose, &QAction::triggered, this, [this] { actCloseExecute(); });

    ToolBar = new QWidget(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setAutoFillBackground(true);
    QPalette pal = ToolBar->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(kMoneyGreen));
    ToolBar->setPalette(pal);

    btnBack = ToolButton(ToolBar, "btnBack", kButtonWidth);
    btnBack->setDefaultAction(actGoBack);
    btnForward = ToolButton(ToolBar, "btnForward", kButtonWidth);
    btnForward->setDefaultAction(actGoForward);
    btnRefreshStop = ToolButton(ToolBar, "btnRefreshStop", kButtonWidth);
    SetAction(btnRefreshStop, actStop);

    Panel = new QFrame(ToolBar);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::NoFrame);
    Panel->resize(400, kButtonHeight);
    Label1 = new QLabel(QStringLiteral("Адрес"), Panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 4, kAddressLeft - 8, kButtonHeight / 2);
    edtAddress = new QLineEdit(Panel);
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setReadOnly(!editAddress);
    edtAddress->setFocusPolicy(editAddress ? Qt::ClickFocus : Qt::NoFocus);
    edtAddress->move(kAddressLeft, 4);
    connect(edtAddress, &QLineEdit::returnPressed, this, [this] { edtAddressKeyPress(); });
    ProgressBar = new QProgressBar(Panel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->move(kAddressLeft, 0);

    btnKeyboard = ToolButton(ToolBar, "btnKeyboard", kKeyboardButtonWidth);
    btnKeyboard->setIconSize(QSize(92, 48));
    btnKeyboard->setCheckable(true);
    btnKeyboard->setIcon(KeyboardIcon(false));
    btnKeyboard->setProperty("imageIndex", 0);
    connect(btnKeyboard, &QToolButton::clicked, this, [this] { btnKeyboardClick(); });
    AdvGlowButton1 = ToolButton(ToolBar, "AdvGlowButton1", kButtonWidth);
    AdvGlowButton1->setDefaultAction(actClose);

    WebBrowser = new QWebEngineView(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    connect(WebBrowser, &QWebEngineView::loadStarted, this, [this] {
        m_busy = true;
        WebBrowserBeforeNavigate2();
    });
    connect(WebBrowser, &QWebEngineView::loadProgress, this,
            [this](int progress) { WebBrowserProgressChange(progress, 100); });
    connect(WebBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
        m_busy = false;
        WebBrowserProgressChange(0, 100);
    });
    connect(WebBrowser, &QWebEngineView::titleChanged, this, [this](const QString &t) { WebBrowserTitleChange(t); });

    kbdWeb = new TTouchKeyboard(this);
    kbdWeb->setObjectName(QStringLiteral("kbdWeb"));
    kbdWeb->resize(DesignWidth, KeyboardHeight);
    kbdWeb->hide();
    kbdWeb->installEventFilter(this);

    NewSession();
    LayoutFrame();
}

TFrmWeb::~TFrmWeb()
{
    kbdWeb->removeEventFilter(this);
    // The page goes before its profile.
    delete WebBrowser;
    WebBrowser = nullptr;
}

void TFrmWeb::NewSession()
{
    QWebEngineProfile *old = m_profile;
    m_profile = new QWebEngineProfile(this); // no storage name: off the record, nothing on disk
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) { RefuseDownload(download); });
    // The page is the view's child, so setPage deletes the old one now, before its profile.
    WebBrowser->setPage(new TPage(m_profile, this));
    if (old) {
        old->cookieStore()->deleteAllCookies();
        old->deleteLater();
    }
    m_busy = false;
}

void TFrmWeb::RefuseDownload(QWebEngineDownloadRequest *download)
{
    ++m_refusedDownloads;
    Log(QStringLiteral("Download refused: %1").arg(download->url().toString()));
    download->cancel();
}

void TFrmWeb::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    LayoutFrame();
}

bool TFrmWeb::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == kbdWeb && event->type() == QEvent::Resize)
        LayoutFrame();
    return QFrame::eventFilter(watched, event);
}

void TFrmWeb::LayoutFrame()
{
    ToolBarResize();
    const int top = ToolBar->height();
    const int keyboardHeight = kbdWeb->height();
    const int keyboard = kbdWeb->isVisible() ? keyboardHeight : 0;
    kbdWeb->setGeometry(0, height() - keyboardHeight, width(), keyboardHeight);
    WebBrowser->setGeometry(0, top, width(), qMax(0, height() - top - keyboard));
}

void TFrmWeb::ToolBarResize()
{
    // Order from the left: separator, back, forward, separator, refresh/stop,
    // separator, the address panel, separator, keyboard, wide separator, close.
    const int others = kSeparator + kButtonWidth * 2 + kSeparator + kButtonWidth + kSeparator + kSeparator +
                       kKeyboardButtonWidth + kWideSeparator + kButtonWidth;
    const int panelWidth = qMax(0, width() - others - 20);
    int x = kSeparator;
    const auto place = [&x](QWidget *w, int width, int gapAfter) {
        w->setGeometry(x, 2, width, kButtonHeight);
        x += width + gapAfter;
    };
    place(btnBack, kButtonWidth, 0);
    place(btnForward, kButtonWidth, kSeparator);
    place(btnRefreshStop, kButtonWidth, kSeparator);
    place(Panel, panelWidth, kSeparator);
    place(btnKeyboard, kKeyboardButtonWidth, kWideSeparator);
    place(AdvGlowButton1, kButtonWidth, 0);

    const int panelHeight = Panel->height();
    edtAddress->setGeometry(edtAddress->x(), edtAddress->y(), qMax(0, panelWidth - edtAddress->x() - 8),
                            panelHeight / 2);
    const int barTop = edtAddress->y() + edtAddress->height() + 6;
    ProgressBar->setGeometry(ProgressBar->x(), barTop, qMax(0, panelWidth - ProgressBar->x() - 8),
                             qMax(0, panelHeight - barTop - 6));
    ToolBar->setGeometry(0, 0, width(), panelHeight + 4);
}

void TFrmWeb::Navigate(const QString &url)
{
    if (url.isEmpty())
        return;
    edtAddress->setText(url);
    WebBrowser->load(QUrl(url));
}

void TFrmWeb::NavigatePost(const QString &url, const QByteArray &body)
{
    if (url.isEmpty())
        return;
    if (body.isEmpty()) {
        Navigate(url);
        return;
    }
    edtAddress->setText(url);
    QWebEngineHttpRequest request(QUrl(url), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(body);
    WebBrowser->load(request);
}

void TFrmWeb::Stop() { WebBrowser->stop(); }

void TFrmWeb::DoClose()
{
    if (OnClose)
        OnClose(this);
}

void TFrmWeb::WebBrowserBeforeNavigate2() { SetAction(btnRefreshStop, actStop); }

void TFrmWeb::WebBrowserProgressChange(int progress, int maximum)
{
    if (m_busy) {
        ProgressBar->setMaximum(maximum);
        ProgressBar->setValue(progress);
    } else {
        ProgressBar->setValue(0);
        SetAction(btnRefreshStop, actRefresh);
    }
}

void TFrmWeb::WebBrowserTitleChange(const QString &title) { edtAddress->setText(title); }

void TFrmWeb::actGoBackExecute()
{
    QWebEngineHistory *history = WebBrowser->history();
    if (!history->canGoBack())
        return; // no history: page and address box stay as they are
    const QUrl target = history->backItem().url();
    WebBrowser->back();
    edtAddress->setText(target.toString());
}

void TFrmWeb::actGoForwardExecute()
{
    QWebEngineHistory *history = WebBrowser->history();
    if (!history->canGoForward())
        return;
    const QUrl target = history->forwardItem().url();
    WebBrowser->forward();
    edtAddress->setText(target.toString());
}

void TFrmWeb::actRefreshExecute() { WebBrowser->load(WebBrowser->url()); }

void TFrmWeb::actStopExecute()
{
    if (!m_busy)
        return;
    WebBrowser->stop();
    SetAction(btnRefreshStop, actRefresh);
}

void TFrmWeb::edtAddressKeyPress()
{
    if (edtAddress->isReadOnly())
        return;
    // A typed address may lead only to web pages, never to local files or other schemes.
    const QString text = edtAddress->text().trimmed();
    const QUrl url = QUrl::fromUserInput(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"about")) {
        Log(QStringLiteral("Typed address refused: %1").arg(text));
        return;
    }
    Navigate(url.toString());
}

void TFrmWeb::btnKeyboardClick()
{
    const bool down = btnKeyboard->isChecked();
    btnKeyboard->setIcon(KeyboardIcon(down));
    btnKeyboard->setProperty("imageIndex", down ? 1 : 0);
    kbdWeb->setVisible(down);
    LayoutFrame();
}

void TFrmWeb::actCloseExecute()
{
    DoClose();
    WebBrowser->stop();
    // The session ends here: history, cookies, cache and page storage go with
    // the old page and profile, and the next player starts on a blank page.
    NewSession();
    WebBrowser->load(QUrl(QStringLiteral("about:blank")));
    edtAddress->clear();
    Log(QStringLiteral("Session ended"));
}
