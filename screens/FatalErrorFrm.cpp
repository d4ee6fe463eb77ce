#include "FatalErrorFrm.h"

#include "Localize.h"
#include "MiscFunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

TFatalErrorForm::TFatalErrorForm(QWidget *mainForm, TRestartAction restart, int secondMs)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      lblCaption(new QLabel(this)), lblErrorCaption(new QLabel(this)), lblRestartTime(new QLabel(this)),
      m_mainForm(mainForm), m_restart(restart ? std::move(restart) : TRestartAction([] { RestartSelf(); })),
      m_secondMs(secondMs)
{
    setObjectName(QStringLiteral("FatalErrorForm"));
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblErrorCaption->setObjectName(QStringLiteral("lblErrorCaption"));
    lblRestartTime->setObjectName(QStringLiteral("lblRestartTime"));
    setWindowTitle(QStringLiteral("Fatal Error"));
    setFixedSize(550, 258);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::red);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(16);
    setFont(f);

    lblErrorCaption->setAlignment(Qt::AlignCenter);
    lblErrorCaption->setWordWrap(true);
    lblRestartTime->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblCaption);
    layout->addWidget(lblErrorCaption, 1);
    layout->addWidget(lblRestartTime);
}

void TFatalErrorForm::ShowError(int seconds, const QString &text)
{
    m_countdown = seconds;
    lblCaption->setText(Localizer().CriticalErrorFormSection().FatalError());
    ShowRestartTime();
    lblErrorCaption->setText(text);
    const QWidget *centre = m_mainForm.data();
    const QRect area = centre ? centre->frameGeometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect());
    // Subtracting the window's own centre, (274, 128) for 550 x 258, centres it: over an area of
    // 1024 x 768 at the origin it moves to (237, 255).
    if (area.isValid())
        move(area.center() - rect().center());
    show();
}

void TFatalErrorForm::Update()
{
    if (m_countdown > 0)
        --m_countdown;
    ShowRestartTime();
    // Painting has to happen inside this call, because RunCountdown does not return to the event
    // loop that would deliver a queued update.
    repaint();
}

void TFatalErrorForm::RunCountdown(int seconds, const QString &text)
{
    try {
        ShowError(seconds, text);
        PaintOnScreen();
        // Each second is shown for its full length, so the last text the
        // player sees before the restart is the 0.
        for (int i = 0; i < seconds; ++i) {
            QThread::msleep(m_secondMs);
            activateWindow();
            Update();
        }
    } catch (...) {
    }
    m_restart();
}

void TFatalErrorForm::PaintOnScreen()
{
    // A window system maps a new window in its own time, and an unmapped
    // window paints nothing: until the display reports it exposed, only its
    // own events are let through (no input, no sockets), for a bounded time.
    QElapsedTimer clock;
    clock.start();
    while (!IsExposed() && clock.elapsed() < ExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers, 20);
        if (!IsExposed())
            QThread::msleep(5);
    }
    repaint();
}

bool TFatalErrorForm::IsExposed() const
{
    const QWindow *window = windowHandle();
    return window && window->isExposed();
}

void TFatalErrorForm::ShowRestartTime()
{
    // The table's place-holder is filled by hand: the text is never used as a format.
    lblRestartTime->setText(Localizer().CriticalErrorFormSection().RestartingAfter().replace(
        QStringLiteral("%d"), QString::number(m_countdown)));
}
