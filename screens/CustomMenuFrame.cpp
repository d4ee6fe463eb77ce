#include "CustomMenuFrame.h"

#include "ErrorHandling.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int MaxFontSize = 1000;
// Places beyond what a widget can stand at are cut, never wrapped.
constexpr qint64 MaxPlace = QWIDGETSIZE_MAX;

int ClampPlace(qint64 value)
{
    return int(std::clamp(value, -MaxPlace, MaxPlace));
}

void Complain(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[Menu] ") + text);
}

QPixmap ButtonPicture(const TButtonListItem &item, const TButtonListItem &defaults)
{
    // Both names were checked when the file was read; the file may have gone since.
    for (const QString &file : {item.Image, defaults.Image}) {
        if (file.isEmpty())
            continue;
        QPixmap picture;
        if (picture.load(file))
            return picture;
        Complain(QStringLiteral("picture '%1' cannot be loaded").arg(file));
        return {};
    }
    return {};
}

} // namespace

TfrmCustomMenu::TfrmCustomMenu(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmCustomMenu"));
}

TfrmCustomMenu::~TfrmCustomMenu() = default;

void TfrmCustomMenu::Load(const QString &fileName, const QString &prefix)
{
    m_fileName = fileName;
    m_prefix = prefix;
    m_params.LoadFromIni(fileName, prefix);
    BuildButtons();
    if (m_buttons.empty())
        ShowNotice();
    else if (m_notice)
        m_notice->hide();
}

void TfrmCustomMenu::ShowFrame()
{
    LayoutButtons();
    TBaseKioskFrame::ShowFrame();
}

QPushButton *TfrmCustomMenu::Buttons(int index) const
{
    return index >= 0 && index < ButtonCount() ? m_buttons[size_t(index)] : nullptr;
}

void TfrmCustomMenu::ClearButtons()
{
    // A button may be the one whose click led here: it goes once its signal has returned.
    for (QPushButton *button : m_buttons) {
        button->disconnect(this);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
}

void TfrmCustomMenu::BuildButtons()
{
    ClearButtons();
    const TButtonListItem &defaults = m_params.Default();
    for (int i = 0; i < m_params.Count(); ++i) {
        TButtonListItem item;
        m_params.GetItem(i, item);
        auto *button = new QPushButton(item.Caption, this);
        button->setObjectName(QStringLiteral("MenuButton%1").arg(i));
        button->setFocusPolicy(Qt::NoFocus);
        QFont font(item.FontName);
        if (item.FontSize >= 1 && item.FontSize <= MaxFontSize)
            font.setPointSize(item.FontSize);
        else
            Complain(QStringLiteral("%1: font size %2 ignored").arg(item.Caption).arg(item.FontSize));
        button->setFont(font);
        const QColor fill = ColorFromBgr(item.Color);
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3; "
                                             "border-radius: 10px; }"
                                             "QPushButton:pressed { background-color: %4; }")
                                  .arg(fill.name(), ColorFromBgr(item.FontColor).name(),
                                       item.Bevel ? QStringLiteral("2px solid %1").arg(ColorFromBgr(item.BevelColor).name())
                                                  : QStringLiteral("none"),
                                       fill.darker(130).name()));
        const QPixmap picture = ButtonPicture(item, defaults);
        if (!picture.isNull()) {
            button->setIcon(QIcon(picture));
            button->setIconSize(picture.size());
        }
        if (item.Width < 0 || item.Height < 0)
            Complain(QStringLiteral("%1: size %2 x %3 taken as 0").arg(item.Caption).arg(item.Width).arg(item.Height));
        button->resize(std::clamp(item.Width, 0, QWIDGETSIZE_MAX), std::clamp(item.Height, 0, QWIDGETSIZE_MAX));
        button->setProperty("Tag", i);
        connect(button, &QPushButton::clicked, this, [this, button] { ButtonClick(button); });
        button->show();
        m_buttons.push_back(button);
    }
}

void TfrmCustomMenu::CenterGridAxis(int count, int size, int length, int &offset, int &pitch)
{
    // 64-bit arithmetic: the template's values come from a file.
    const qint64 n = count, s = size, l = length;
    if (offset >= 0 && pitch >= 0)
        return;
    if (offset >= 0) {
        pitch = n > 1 ? RoundHalfEven(double(l - 2 * qint64(offset) - n * s) / double(n - 1) + double(s)) : size;
    } else if (pitch >= 0) {
        offset = ClampPlace((l - ((n - 1) * pitch + s)) / 2); // truncated toward zero
    } else {
        offset = RoundHalfEven(double(l - n * s) / double(n + 1));
        pitch = ClampPlace(qint64(offset) + s);
    }
}

void TfrmCustomMenu::LayoutButtons()
{
    // The grid's cells are the default size, whatever each button's own is.
    const TButtonListItem &defaults = m_params.Default();
    const int columns = m_params.Columns;
    const int count = ButtonCount();
    const int rows = count / columns + (count % columns ? 1 : 0);
    int xOffset = m_params.XOffset, xPitch = m_params.HorSpacing;
    int yOffset = m_params.YOffset, yPitch = m_params.VertSpacing;
    CenterGridAxis(columns, defaults.Width, width(), xOffset, xPitch);
    CenterGridAxis(rows, defaults.Height, height(), yOffset, yPitch);
    for (int i = 0; i < count; ++i)
        m_buttons[size_t(i)]->move(ClampPlace(qint64(i % columns) * xPitch + xOffset),
                                   ClampPlace(qint64(i / columns) * yPitch + yOffset));
}

void TfrmCustomMenu::ButtonClick(QPushButton *sender)
{
    if (!sender)
        return;
    TButtonListItem item;
    if (!m_params.GetItem(sender->property("Tag").toInt(), item))
        return;
    m_command = item.Command;
    m_lastItem = item;
    switch (m_command) {
    case bcNone:
        break;
    case bcReloadMenu:
        // From the event loop: the button being clicked is among those rebuilt.
        QMetaObject::invokeMethod(this, [this] { WMReloadMenu(); }, Qt::QueuedConnection);
        break;
    default:
        FrameResult = 0;
        CloseFrame();
        break;
    }
}

void TfrmCustomMenu::WMReloadMenu()
{
    try {
        ClearButtons();
        Load(m_fileName, m_prefix);
        LayoutButtons();
    } catch (const std::exception &e) {
        Complain(QStringLiteral("reload of '%1': %2").arg(m_prefix, QString::fromUtf8(e.what())));
    }
}

void TfrmCustomMenu::ShowNotice()
{
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(QStringLiteral("lblNoButtons"));
        m_notice->setWordWrap(true);
        m_notice->setAlignment(Qt::AlignCenter);
        QFont font = m_notice->font();
        font.setPointSize(24);
        m_notice->setFont(font);
    }
    const QString shownName = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(m_fileName);
    m_notice->setText(QStringLiteral("Нет ни одной верно настроенной кнопки\nфайл: '%1', меню: '%2'")
                          .arg(QDir::toNativeSeparators(shownName), m_prefix));
    const int noticeWidth = RoundHalfEven(width() * 0.75);
    const int noticeHeight = m_notice->heightForWidth(noticeWidth);
    m_notice->setGeometry((width() - noticeWidth) / 2, (height() - noticeHeight) / 2, noticeWidth, noticeHeight);
    m_notice->show();
    m_notice->raise();
}
