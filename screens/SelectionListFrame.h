#pragma once
// Lets the player pick one entry of a list from a scrollable two-column grid
// of large buttons; the chosen entry's value is the frame's result.
#include "KioskFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

struct TSelectionListItem {
    /// Button text and sort key, at most MaxCaptionLength characters.
    QString Caption;
    qint32 Value = 0;
    QByteArray Data;
};

class TSelectionListItems {
public:
    static constexpr int MaxCaptionLength = 255;

    int Count() const { return m_items.size(); }
    /// False, leaving Item as it was, for an index off the list.
    bool GetItem(int index, TSelectionListItem &item) const;
    /// A longer caption is cut to its first MaxCaptionLength characters.
    void Add(const TSelectionListItem &item);
    /// Ascending by caption, character codes compared, letter case significant.
    void Sort();
    void Clear() { m_items.clear(); }

private:
    QList<TSelectionListItem> m_items;
};

class TfrmSelectionList : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmSelectionList(QWidget *owner, bool assignPicture, const QPixmap &picture);

    static constexpr int GlideMs = 500;
    static constexpr int GlideTicks = 50;

    TSelectionListItems &Items() { return m_items; }

    /// Sorts the entries and makes a button for each.
    void ShowFrame() override;
    /// Hides the frame and frees the buttons.
    void HideFrame() override;
    /// Stops a running glide first.
    void CloseFrame() override;

    void btn1Click();
    /// Direction 1 scrolls up a row, -1 down.
    void btnScrollClick(int direction);
    void tmrScrollTimer();

    const std::vector<QPushButton *> &ItemButtons() const { return m_buttons; }
    /// 0 or negative: how far the grid is moved up.
    int ScrollOffset() const { return m_scrollOffset; }
    int ScrollTarget() const { return m_targetOffset; }
    int ContentHeight() const { return m_contentHeight; }

    QLabel *lblMessage;
    QGroupBox *grbStatic;
    QPushButton *btn1, *btnScrollUp, *btnScrollDown;
    QTimer *tmrScroll;

private:
    void ItemClick(int index);
    void BuildButtons();
    void ClearButtons();
    void LayoutButtons();
    static qint64 Now();

    TSelectionListItems m_items;
    std::vector<QPushButton *> m_buttons;
    int m_buttonWidth = 0;
    int m_buttonHeight = 0;
    int m_columnGap = 0;
    int m_rowGap = 0;
    int m_horizontalOffset = 0;
    int m_scrollOffset = 0;
    int m_containerWidth = 0;
    int m_contentHeight = 0;
    int m_startOffset = 0;
    int m_targetOffset = 0;
    qint64 m_startTime = 0;
    int m_ticksLeft = 0;
};
