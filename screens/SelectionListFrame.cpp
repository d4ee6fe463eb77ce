#include "SelectionListFrame.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr quint32 ItemColor = 10906681;
// Pixels at the design size of 1024 x 668; BuildButtons scales them to the frame's actual size.
constexpr int DesignButtonWidth = 257;
constexpr int DesignButtonHeight = 57;
constexpr int DesignRowGap = 50;

} // namespace

// Returns false for an index outside the list and leaves item untouched.
bool TSelectionListItems::GetItem(int index, TSelectionListItem &item) const
{
    if (index < 0 || index >= m_items.size())
        return false;
    item = m_items[index];
    return true;
}

void TSelectionListItems::Add(const TSelectionListItem &item)
{
    TSelectionListItem copy = item;
    copy.Caption.truncate(MaxCaptionLength);
    m_items.append(copy);
}

// Compares character codes, not locale order, so "10" comes before "2"; items with equal captions
// keep the order in which they were added.
void TSelectionListItems::Sort()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const TSelectionListItem &a, const TSelectionListItem &b) {
        return a.Caption.compare(b.Caption, Qt::CaseSensitive) < 0;
    });
}

TfrmSelectionList::TfrmSelectionList(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmSelectionList"));
    lblMessage = new QLabel(QStringLiteral("Нет доступных компьютеров"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setGeometry(0, 40, DesignWidth, 50);
    QFont font = lblMessage->font();
    font.setPointSize(18);
    lblMessage->setFont(font);

    grbStatic = new QGroupBox(this);
    grbStatic->setObjectName(QStringLiteral("grbStatic"));
    grbStatic->setGeometry((DesignWidth - 858) / 2, 110, 858, 457);

    btn1 = new QPushButton(QStringLiteral("<< Назад"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(83, 590, 220, 60);
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });

    btnScrollUp = new QPushButton(QStringLiteral("\u25B2"), this);
    btnScrollUp->setObjectName(QStringLiteral("btnScrollUp"));
    btnScrollUp->setProperty("Tag", 1);
    btnScrollUp->setGeometry(948, 110, 60, 60);
    connect(btnScrollUp, &QPushButton::clicked, this, [this] { btnScrollClick(1); });
    btnScrollDown = new QPushButton(QStringLiteral("\u25BC"), this);
    btnScrollDown->setObjectName(QStringLiteral("btnScrollDown"));
    btnScrollDown->setProperty("Tag", -1);
    btnScrollDown->setGeometry(948, 507, 60, 60);
    connect(btnScrollDown, &QPushButton::clicked, this, [this] { btnScrollClick(-1); });

    tmrScroll = new QTimer(this);
    tmrScroll->setObjectName(QStringLiteral("tmrScroll"));
    // A coarse timer may fire early; the glide's steps should not.
    tmrScroll->setTimerType(Qt::PreciseTimer);
    tmrScroll->setInterval(10);
    connect(tmrScroll, &QTimer::timeout, this, [this] { tmrScrollTimer(); });
    LayoutButtons();
}

void TfrmSelectionList::ShowFrame()
{
    // Must come before BuildButtons, which ties each button to an index in the sorted list.
    m_items.Sort();
    BuildButtons();
    TBaseKioskFrame::ShowFrame();
}

void TfrmSelectionList::HideFrame()
{
    TBaseKioskFrame::HideFrame();
    ClearButtons();
}

void TfrmSelectionList::CloseFrame()
{
    // The owner is called back later from the event loop; a glide left running could still move
    // the buttons until then.
    tmrScroll->stop();
    TBaseKioskFrame::CloseFrame();
}

void TfrmSelectionList::btn1Click()
{
    FrameResult = -1;
    CloseFrame();
}

void TfrmSelectionList::ItemClick(int index)
{
    TSelectionListItem item;
    if (!m_items.GetItem(index, item))
        return;
    // -1 is what btn1Click reports for going back, so an item's Value has to differ from it to be
    // told apart.
    FrameResult = item.Value;
    CloseFrame();
}

void TfrmSelectionList::ClearButtons()
{
    // A button may be the one whose click led here: it goes once its
    // signal has returned.
    for (QPushButton *button : m_buttons) {
        // Deletion is deferred, so until then a further click must not reach ItemClick with an
        // index from the old list.
        button->disconnect(this);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
}

void TfrmSelectionList::BuildButtons()
{
    ClearButtons();
    const int count = m_items.Count();
    if (count == 0) {
        lblMessage->setText(QStringLiteral("Нет доступных терминалов"));
        // Nothing to scroll: the scroll keys of an earlier, longer list go.
        m_contentHeight = 0;
        m_scrollOffset = 0;
        LayoutButtons();
        return;
    }
    const double sx = double(width()) / DesignWidth;
    const double sy = double(height()) / DesignHeight;
    m_buttonWidth = RoundHalfEven(DesignButtonWidth * sx);
    m_buttonHeight = RoundHalfEven(DesignButtonHeight * sy);
    m_rowGap = RoundHalfEven(DesignRowGap * sy);
    m_columnGap = RoundHalfEven(((grbStatic->width() - 2 * DesignButtonWidth) / 3) * sx);

    lblMessage->setText(QStringLiteral("Выберите терминал для активации WebMoney ваучера (обнаружено %1)").arg(count));

    m_containerWidth = grbStatic->width();
    m_contentHeight = (count + 1) / 2 * (m_buttonHeight + m_rowGap) + m_rowGap;
    m_horizontalOffset = 0;
    m_scrollOffset = 0;

    const QString style = QStringLiteral("QPushButton { background-color: %1; border: 1px solid #000000; }")
                              .arg(ColorFromBgr(ItemColor).name());
    for (int i = 0; i < count; ++i) {
        TSelectionListItem item;
        m_items.GetItem(i, item);
        auto *button = new QPushButton(item.Caption, grbStatic);
        button->setFont(btn1->font());
        button->setStyleSheet(style);
        button->resize(m_buttonWidth, m_buttonHeight);
        button->setProperty("Tag", i);
        connect(button, &QPushButton::clicked, this, [this, i] { ItemClick(i); });
        button->show();
        m_buttons.push_back(button);
    }
    LayoutButtons();
}

void TfrmSelectionList::LayoutButtons()
{
    // Centres both columns: (858 - 514 - 114) / 2 = 115 at design size, so they start at 115 and
    // 486.
    const int firstLeft = (m_containerWidth - 2 * m_buttonWidth - m_columnGap) / 2 + m_horizontalOffset;
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const int left = firstLeft + (i % 2) * (m_buttonWidth + m_columnGap);
        const int top = (i / 2) * (m_buttonHeight + m_rowGap) + m_scrollOffset + m_rowGap;
        m_buttons[i]->move(left, top);
    }
    // Each scroll key shows only while content lies beyond its edge of the box.
    btnScrollUp->setVisible(m_scrollOffset < 0);
    btnScrollDown->setVisible(grbStatic->height() < m_scrollOffset + m_contentHeight);
}

void TfrmSelectionList::btnScrollClick(int direction)
{
    const int boxHeight = grbStatic->height();
    if (boxHeight >= m_contentHeight) {
        m_scrollOffset = 0;
        LayoutButtons();
        return;
    }
    m_startOffset = m_scrollOffset;
    // A click during a glide counts from the pending target, so two quick clicks move two rows;
    // the glide itself restarts from the current position.
    const int base = tmrScroll->isActive() ? m_targetOffset : m_scrollOffset;
    int target = direction * (m_buttonHeight + m_rowGap) + base;
    // A target within one gap of either end snaps to that end, leaving no sliver to scroll. With
    // 11 items (content 692, lowest offset -235) two clicks down give -107 and then -235, since
    // -214 is below -185; two clicks up give -128 and then 0.
    if (target > -m_rowGap)
        target = 0;
    else if (target < boxHeight - m_contentHeight + m_rowGap)
        target = boxHeight - m_contentHeight;
    m_targetOffset = target;
    m_startTime = Now();
    m_ticksLeft = GlideTicks;
    tmrScroll->start();
}

void TfrmSelectionList::tmrScrollTimer()
{
    --m_ticksLeft;
    const bool lastTick = m_ticksLeft <= 0;
    if (lastTick)
        tmrScroll->stop();
    // Position follows elapsed time, so a late tick takes a larger step: halfway from 0 to -107
    // the offset is -53.
    const qint64 elapsed = Now() - m_startTime;
    // The last tick lands on the target even when the ticks came quicker
    // than the glide's length, so a glide never stops between rows.
    if (elapsed >= GlideMs || lastTick)
        m_scrollOffset = m_targetOffset;
    else
        m_scrollOffset = int(m_startOffset + elapsed * (m_targetOffset - m_startOffset) / GlideMs);
    const int boxHeight = grbStatic->height();
    // For content taller than the box this holds the offset between boxHeight - m_contentHeight
    // and 0, and ends the glide at either edge.
    if (m_scrollOffset > 0) {
        m_scrollOffset = 0;
        tmrScroll->stop();
    } else if (m_scrollOffset + m_contentHeight < boxHeight) {
        m_scrollOffset = boxHeight - m_contentHeight;
        tmrScroll->stop();
    }
    LayoutButtons();
}

// The clock starts at the first call and is shared by all instances, so only the difference
// between two readings has meaning.
qint64 TfrmSelectionList::Now()
{
    // A monotonic count of its own: no wrap after weeks of running.
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
