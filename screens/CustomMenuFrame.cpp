#include "CustomMenuFrame.h"

#include <QFileInfo>
#include <QLabel>

TfrmCustomMenu::TfrmCustomMenu(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("lblMenuNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setGeometry(40, 260, DesignWidth - 80, 120);
    QFont f = m_notice->font();
    f.setPixelSize(22);
    m_notice->setFont(f);
}

TfrmCustomMenu::~TfrmCustomMenu() = default;

void TfrmCustomMenu::Load(const QString &fileName, const QString &prefix)
{
    m_notice->setText(QStringLiteral("Меню \"%1\" (%2)").arg(prefix, QFileInfo(fileName).fileName()));
}

void TfrmCustomMenu::ShowFrame()
{
    TBaseKioskFrame::ShowFrame();
}
