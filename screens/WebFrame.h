#pragma once
// The service's web pages inside the kiosk: a toolbar with back, forward,
// refresh/stop, the address box with a progress bar, a touch-keyboard toggle
// and a close button above a browser view. The player stays in this one
// view: a page's request for a new window opens nothing, and downloads are
// refused. Closing the frame ends the browser session, so the next player
// finds neither the last player's pages in the history nor their cookies.
// Unlike the kiosk frames it is a plain frame; the main form places it on its
// web page and returns to its menu on OnClose.
#include <QFrame>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class TTouchKeyboard;

class TFrmWeb : public QFrame {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 668;
    static constexpr int KeyboardHeight = 202;

    /// Reads EditAddress of section Web from IniFileName (empty: the INI file
    /// beside the executable); only then can an address be typed.
    explicit TFrmWeb(QWidget *owner, const QString &iniFileName = {});
    ~TFrmWeb() override;

    /// Shows Url in the address box and opens it; an empty Url does nothing.
    void Navigate(const QString &url);
    /// Opens Url with Body as form data (a POST with its content type);
    /// without a body the same as Navigate.
    void NavigatePost(const QString &url, const QByteArray &body);
    /// Stops loading the current page.
    void Stop();
    /// Calls OnClose with the frame.
    void DoClose();

    /// A page is loading.
    bool Busy() const { return m_busy; }
    /// New windows and downloads refused since the frame was made.
    int RefusedWindows() const { return m_refusedWindows; }
    int RefusedDownloads() const { return m_refusedDownloads; }

    /// The frame's close button; may stay unset.
    std::function<void(QObject *sender)> OnClose;

    // Handlers of the layout.
    void ToolBarResize();
    void WebBrowserBeforeNavigate2();
    void WebBrowserProgressChange(int progress, int maximum);
    void WebBrowserTitleChange(const QString &title);
    void actGoBackExecute();
    void actGoForwardExecute();
    void actRefreshExecute();
    void actStopExecute();
    void edtAddressKeyPress();
    void btnKeyboardClick();
    void actCloseExecute();

    QWebEngineView *WebBrowser;
    QWidget *ToolBar;
    QToolButton *btnBack, *btnForward, *btnRefreshStop, *btnKeyboard, *AdvGlowButton1;
    QFrame *Panel;
    QLabel *Label1;
    QLineEdit *edtAddress;
    QProgressBar *ProgressBar;
    /// Hidden at start, along the bottom at its own height (202 at design);
    /// the owner loads its language layout. It types into the page.
    TTouchKeyboard *kbdWeb;
    QAction *actGoBack, *actGoForward, *actRefresh, *actStop, *actClose;

protected:
    void resizeEvent(QResizeEvent *event) override;
    /// A keyboard given a new layout (and so a new height) is laid out again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TPage;
    /// A fresh page in a fresh off-the-record profile: no history, no cookies,
    /// no cache, no storage of the one before.
    void NewSession();
    void RefuseDownload(QWebEngineDownloadRequest *download);
    void LayoutFrame();

    QWebEngineProfile *m_profile = nullptr;
    bool m_busy = false;
    int m_refusedWindows = 0;
    int m_refusedDownloads = 0;
};
