#include "LockWindowsFrm.h"

#include "ErrorHandling.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

TLockWindowsForm::TLockWindowsForm(QWidget *mainForm, int blinkMs, int postponeMs)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      lblNeedWindowsLock(new QLabel(QStringLiteral("Работа невозможна, заблокируйте операционную систему"), this)),
      btnClose(new QPushButton(QStringLiteral("Отложить на 10 минут"), this)),
      lblHint(new QLabel(QStringLiteral("Через 10 минут работа терминала будет заблокирована"), this)),
      tmrLockOSLabelBlink(new QTimer(this)), tmrFinalLock(new QTimer(this)), m_mainForm(mainForm),
      m_postponeMs(postponeMs), m_beep([] { QApplication::beep(); })
{
    setObjectName(QStringLiteral("LockWindowsForm"));
    lblNeedWindowsLock->setObjectName(QStringLiteral("lblNeedWindowsLock"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    lblHint->setObjectName(QStringLiteral("lblHint"));
    tmrLockOSLabelBlink->setObjectName(QStringLiteral("tmrLockOSLabelBlink"));
    tmrFinalLock->setObjectName(QStringLiteral("tmrFinalLock"));
    setWindowTitle(QStringLiteral("Уведомление"));
    setFixedSize(753, 460);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    lblNeedWindowsLock->setAlignment(Qt::AlignCenter);
    lblNeedWindowsLock->setWordWrap(true);
    lblHint->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblNeedWindowsLock, 1);
    layout->addWidget(btnClose, 0, Qt::AlignHCenter);
    layout->addWidget(lblHint);

    tmrLockOSLabelBlink->setInterval(blinkMs);
    connect(tmrLockOSLabelBlink, &QTimer::timeout, this, [this] {
        try {
            tmrLockOSLabelBlinkTimer();
        } catch (...) {
        }
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(tmrFinalLock, &QTimer::timeout, this, [this] {
        try {
            tmrFinalLockTimer();
        } catch (const std::exception &e) {
            if (FileLog)
                FileLog->PostException(e);
        } catch (...) {
        }
    });
}

void TLockWindowsForm::ShowFinal()
{
    btnClose->hide();
    lblHint->hide();
    show();
}

void TLockWindowsForm::tmrLockOSLabelBlinkTimer()
{
    // Hiding the window without closing it sends no closeEvent, so the timer can still be running;
    // this keeps it silent.
    if (!isVisible())
        return;
    const bool becomesVisible = lblNeedWindowsLock->isHidden();
    lblNeedWindowsLock->setVisible(becomesVisible);
    // The beep comes only as the label reappears, every second tick: once a second at 500 ms.
    if (becomesVisible && m_beep)
        m_beep();
}

void TLockWindowsForm::btnCloseClick()
{
    tmrFinalLock->setInterval(m_postponeMs);
    // The timer repeats and closeEvent leaves it alone, so it keeps running while the window is
    // closed.
    tmrFinalLock->start();
    close();
}

void TLockWindowsForm::tmrFinalLockTimer()
{
    if (OnFinalLock)
        OnFinalLock(this);
}

void TLockWindowsForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored by the window system is no new showing.
    if (event->spontaneous())
        return;
    const QWidget *centre = m_mainForm.data();
    const QRect area = centre ? centre->frameGeometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect());
    if (area.isValid())
        move(area.center() - rect().center());
    tmrLockOSLabelBlink->start();
    // A visible window cancels the pending postponement, which would otherwise call OnFinalLock
    // while the notice is already up.
    tmrFinalLock->stop();
}

void TLockWindowsForm::closeEvent(QCloseEvent *event)
{
    tmrLockOSLabelBlink->stop();
    QWidget::closeEvent(event);
}
