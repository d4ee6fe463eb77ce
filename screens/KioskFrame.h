#pragma once
// The common base of the full-screen panels the main forms switch to.
// A frame never reacts to its own end: it records a result and has the
// owner called back from the event loop, after its own click handler is done.
#include <QFrame>
#include <QPixmap>

#include <functional>

class QLabel;

class TBaseKioskFrame : public QFrame {
    Q_OBJECT
public:
    /// Sender and its FrameResult at the moment the close is handled.
    using TFrameCloseEvent = std::function<void(TBaseKioskFrame *sender, int result)>;

    /// The picture is copied into BackGround whatever AssignPicture says.
    /// The frame starts hidden at its design size.
    TBaseKioskFrame(QWidget *owner, bool assignPicture, const QPixmap &picture);
    ~TBaseKioskFrame() override;

    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 668;

    /// Hands the close to the event loop and returns at once.
    virtual void CloseFrame();
    virtual void ShowFrame();
    virtual void HideFrame();

    QLabel *BackGround() const { return m_backGround; }

    /// -1 back or cancelled, 0 done, else a value of the frame's own.
    int FrameResult = 0;
    /// May stay unset; then a close goes unnoticed.
    TFrameCloseEvent OnFrameClose;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void WMFrameClose();

    QLabel *m_backGround = nullptr;
};

/// A colour given the way the screens' design stores it: 0x00BBGGRR.
QColor ColorFromBgr(quint32 bgr);

/// The nearest integer, halves to the even one (12.5 gives 12, 363.5 gives
/// 364), as the screens' design rounds; clamped to the int range.
int RoundHalfEven(double value);
