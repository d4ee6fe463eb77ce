#pragma once
// The browser frame of the web screen: the service's pages inside the kiosk.
//
// Interim version without a browser engine: it keeps and shows the address it
// was sent to; the forms use the same interface.
#include <QByteArray>
#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class TTouchKeyboard;

class TFrmWeb : public QFrame {
    Q_OBJECT
public:
    explicit TFrmWeb(QWidget *owner);
    ~TFrmWeb() override;

    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 668;

    /// An empty URL does nothing.
    void Navigate(const QString &url);
    /// An empty body is a plain Navigate.
    void NavigatePost(const QString &url, const QByteArray &body);
    /// Stops loading (nothing loads here).
    void Stop() {}
    /// Lays the toolbar out on the frame's present size.
    void ToolBarResize();
    /// Calls OnClose with the frame when it is set.
    void DoClose();

    QString Address() const { return m_address; }
    QByteArray PostBody() const { return m_body; }

    std::function<void(QObject *sender)> OnClose;

    QLabel *edtAddress = nullptr;
    QPushButton *AdvGlowButton1 = nullptr;
    TTouchKeyboard *kbdWeb = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_address;
    QByteArray m_body;
};
