#include "KioskFrame.h"

#include "ErrorHandling.h"

#include <QColor>
#include <QLabel>
#include <QMetaObject>

#include <climits>
#include <cmath>

TBaseKioskFrame::TBaseKioskFrame(QWidget *owner, bool assignPicture, const QPixmap &picture) : QFrame(owner)
{
    Q_UNUSED(assignPicture);
    resize(DesignWidth, DesignHeight);
    m_backGround = new QLabel(this);
    m_backGround->setObjectName(QStringLiteral("BackGround"));
    m_backGround->setScaledContents(true);
    m_backGround->setPixmap(picture.copy());
    m_backGround->setGeometry(rect());
    m_backGround->show();
    hide();
}

TBaseKioskFrame::~TBaseKioskFrame() = default;

void TBaseKioskFrame::CloseFrame()
{
    // The frame is the context: a frame destroyed before the loop runs
    // takes its pending close with it.
    QMetaObject::invokeMethod(this, [this] { WMFrameClose(); }, Qt::QueuedConnection);
}

void TBaseKioskFrame::ShowFrame()
{
    m_backGround->lower();
    setVisible(true);
}

void TBaseKioskFrame::HideFrame()
{
    setVisible(false);
}

void TBaseKioskFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_backGround->setGeometry(rect());
}

void TBaseKioskFrame::WMFrameClose()
{
    if (!OnFrameClose)
        return;
    // The field, not the value at the time of the close: a result changed
    // meanwhile is the one the owner must see.
    try {
        OnFrameClose(this, FrameResult);
    } catch (const std::exception &e) {
        if (FileLog)
            FileLog->Post(QStringLiteral("[%1] OnFrameClose: %2").arg(objectName(), QString::fromUtf8(e.what())));
    } catch (...) {
        if (FileLog)
            FileLog->Post(QStringLiteral("[%1] OnFrameClose: unknown exception").arg(objectName()));
    }
}

QColor ColorFromBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

int RoundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    // Worked out by hand, so no floating-point rounding mode can change it.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double rounded = floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1.0;
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    if (rounded <= double(INT_MIN))
        return INT_MIN;
    return int(rounded);
}
