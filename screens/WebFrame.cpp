#include "WebFrame.h"

#include "TouchKeyboard.h"

#include <QLabel>
#include <QPushButton>

TFrmWeb::TFrmWeb(QWidget *owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("frmWeb"));
    resize(DesignWidth, DesignHeight);
    edtAddress = new QLabel(this);
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    AdvGlowButton1 = new QPushButton(QStringLiteral("Закрыть"), this);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setFocusPolicy(Qt::NoFocus);
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { DoClose(); });
    kbdWeb = new TTouchKeyboard(this);
    kbdWeb->setObjectName(QStringLiteral("kbdWeb"));
    kbdWeb->hide();
    ToolBarResize();
}

TFrmWeb::~TFrmWeb() = default;

void TFrmWeb::Navigate(const QString &url)
{
    if (url.isEmpty())
        return;
    m_address = url;
    m_body.clear();
    edtAddress->setText(url);
}

void TFrmWeb::NavigatePost(const QString &url, const QByteArray &body)
{
    if (url.isEmpty())
        return;
    Navigate(url);
    m_body = body;
}

void TFrmWeb::ToolBarResize()
{
    edtAddress->setGeometry(10, 10, width() - 130, 40);
    AdvGlowButton1->setGeometry(width() - 110, 2, 99, 54);
    kbdWeb->move(0, height() - kbdWeb->height());
}

void TFrmWeb::DoClose()
{
    if (OnClose)
        OnClose(this);
}

void TFrmWeb::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    ToolBarResize();
}
