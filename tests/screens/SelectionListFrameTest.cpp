/*
 * Checks a frame that offers a list of entries as a two-column grid of buttons and closes with the
 * value of the one chosen. Entries go into Items() before ShowFrame(), which sorts them, builds
 * the buttons and decides whether the scroll buttons are needed. Scrolling sets a target at once
 * and a timer glides the grid towards it, so the tests check ScrollTarget() straight away and
 * ScrollOffset() after the glide. The result reaches the owner later, through the event loop.
 */
#include "SelectionListFrame.h"

#include "EventWait.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct ListOwner {
    QWidget host;
    TfrmSelectionList *frame;
    std::vector<int> results;

    // Sizes other than the default let a test see how the buttons scale with the frame.
    explicit ListOwner(QSize size = {1024, 668})
    {
        host.resize(size);
        frame = new TfrmSelectionList(&host, false, QPixmap());
        frame->resize(size);
        frame->OnFrameClose = [this](TBaseKioskFrame *, int result) { results.push_back(result); };
        host.show();
    }

    // An entry's value is 100 plus its place in the order of adding, so a result names the entry
    // wherever sorting has put its button.
    void Fill(const std::vector<QString> &captions)
    {
        for (int i = 0; i < int(captions.size()); ++i)
            frame->Items().Add({captions[i], 100 + i, QByteArray(3, char(i))});
    }

    // The glide is over when its timer has stopped. False means it was still running after 3
    // seconds.
    bool WaitForGlide() { return WaitUntil([&] { return !frame->tmrScroll->isActive(); }, 3000); }
};

// Two digits with a leading zero make the sorted order follow the numbers: T02 comes before T10,
// while T2 would come after it.
std::vector<QString> Numbered(int count)
{
    std::vector<QString> captions;
    for (int i = 0; i < count; ++i)
        captions.push_back(QString("T%1").arg(i, 2, 10, QChar('0')));
    return captions;
}

} // namespace

TEST(SelectionList, EmptyListOffersOnlyTheWayBack)
{
    ListOwner owner;
    owner.frame->ShowFrame();
    EXPECT_EQ(owner.frame->lblMessage->text(), "Нет доступных терминалов");
    EXPECT_TRUE(owner.frame->ItemButtons().empty());
    EXPECT_TRUE(owner.frame->btnScrollUp->isHidden());
    EXPECT_TRUE(owner.frame->btnScrollDown->isHidden());
    // click() works on a hidden button too, so this reaches the scroll handler and shows that it
    // starts no glide by itself.
    owner.frame->btnScrollDown->click();
    EXPECT_FALSE(owner.frame->tmrScroll->isActive());
    owner.frame->btn1->click();
    ASSERT_TRUE(WaitUntil([&] { return !owner.results.empty(); }, 2000));
    EXPECT_EQ(owner.results, std::vector<int>{-1});
}

TEST(SelectionList, ButtonsFollowTheSortedEntriesInTwoColumns)
{
    // At half the design size the sizes round halves to even: 128.5 -> 128, 28.5 -> 28.
    const struct {
        QSize frame;
        QSize button;
        int lefts[2];
        int tops[3];
    } cases[] = {
        {{1024, 668}, {257, 57}, {115, 486}, {50, 157, 264}},
        {{512, 334}, {128, 28}, {272, 457}, {25, 78, 131}},
    };
    for (const auto &c : cases) {
        ListOwner owner(c.frame);
        owner.Fill({"b", "A", "a", "c", "B"});
        owner.frame->ShowFrame();
        EXPECT_EQ(owner.frame->lblMessage->text(), "Выберите терминал для активации WebMoney ваучера (обнаружено 5)");
        const auto &buttons = owner.frame->ItemButtons();
        ASSERT_EQ(buttons.size(), 5u);
        // Sorting goes by character code, which puts capitals before small letters: B comes before
        // a.
        const QStringList order = {"A", "B", "a", "b", "c"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(buttons[i]->text(), order[i]);
            EXPECT_EQ(buttons[i]->parentWidget(), owner.frame->grbStatic);
            // The grid fills row by row: button 3 goes to column 3 % 2 = 1 and row 3 / 2 = 1, at
            // (486, 157) in full size.
            EXPECT_EQ(buttons[i]->geometry(), QRect(QPoint(c.lefts[i % 2], c.tops[i / 2]), c.button))
                << i << " at " << c.frame.width();
        }
        // The whole grid fits: nothing to scroll.
        EXPECT_TRUE(owner.frame->btnScrollUp->isHidden());
        EXPECT_TRUE(owner.frame->btnScrollDown->isHidden());
        owner.frame->btnScrollDown->click();
        EXPECT_EQ(owner.frame->ScrollOffset(), 0);
        EXPECT_FALSE(owner.frame->tmrScroll->isActive());

        // "a" came third in the list: its value is 102.
        buttons[2]->click();
        EXPECT_TRUE(owner.results.empty());
        ASSERT_TRUE(WaitUntil([&] { return !owner.results.empty(); }, 2000));
        PumpFor(20);
        EXPECT_EQ(owner.results, std::vector<int>{102});
        owner.frame->HideFrame();
        // The list is emptied at once, while the button widgets themselves are still waiting for
        // deletion.
        EXPECT_TRUE(owner.frame->ItemButtons().empty());
        // Outside a running event loop only an explicit flush frees what waits for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(owner.frame->grbStatic->findChildren<QPushButton *>().isEmpty());
    }
}

TEST(SelectionList, ScrollGlidesRowByRowWithinTheGrid)
{
    // 20 entries: 10 rows of 57 + 50, content 1120 high in a box 457 high.
    ListOwner owner;
    owner.Fill(Numbered(20));
    TfrmSelectionList *f = owner.frame;
    f->ShowFrame();
    ASSERT_EQ(f->ContentHeight(), 1120);
    EXPECT_TRUE(f->btnScrollUp->isHidden());
    EXPECT_FALSE(f->btnScrollDown->isHidden());

    // A second click during the glide goes on from the running target.
    f->btnScrollDown->click();
    f->btnScrollDown->click();
    // Two rows of 107 each. The offset is negative because it is added to the buttons' tops.
    EXPECT_EQ(f->ScrollTarget(), -214);
    ASSERT_TRUE(owner.WaitForGlide());
    EXPECT_EQ(f->ScrollOffset(), -214);
    EXPECT_EQ(f->ItemButtons()[0]->y(), 50 - 214);
    EXPECT_FALSE(f->btnScrollUp->isHidden());
    EXPECT_FALSE(f->btnScrollDown->isHidden());

    // Up from one row short of the top snaps to the top.
    f->btnScrollUp->click();
    ASSERT_TRUE(owner.WaitForGlide());
    ASSERT_EQ(f->ScrollOffset(), -107);
    f->btnScrollUp->click();
    f->btnScrollUp->click();
    // From -107 two rows up would be +107, so the target stops at 0.
    EXPECT_EQ(f->ScrollTarget(), 0);
    ASSERT_TRUE(owner.WaitForGlide());
    EXPECT_EQ(f->ScrollOffset(), 0);

    // Down to the end: the last row stops at the box's bottom edge.
    for (int i = 0; i < 7; ++i)
        f->btnScrollDown->click();
    // Seven rows down would be -749; the target stops at 457 - 1120 = -663, where the content
    // ends.
    EXPECT_EQ(f->ScrollTarget(), 457 - 1120);
    ASSERT_TRUE(owner.WaitForGlide());
    EXPECT_EQ(f->ScrollOffset(), 457 - 1120);
    // QRect's bottom() is the last row of pixels inside, hence the + 1. The 50 is the gap kept
    // below the last button.
    EXPECT_EQ(f->ItemButtons()[19]->geometry().bottom() + 1 + 50, 457);
    EXPECT_TRUE(f->btnScrollDown->isHidden());

    // Closing stops a glide where it stands.
    f->btnScrollUp->click();
    ASSERT_TRUE(f->tmrScroll->isActive());
    // The choice stops the glide inside the click, before the owner hears of it. The button
    // belongs to T19, the twentieth entry, so the result is 119.
    f->ItemButtons()[19]->click();
    EXPECT_FALSE(f->tmrScroll->isActive());
    ASSERT_TRUE(WaitUntil([&] { return !owner.results.empty(); }, 2000));
    EXPECT_EQ(owner.results, std::vector<int>{119});
}

TEST(SelectionList, ItemsKeepCaptionsShortAndIndexesChecked)
{
    TSelectionListItems items;
    items.Add({QString(300, 'x'), 1, QByteArray("data")});
    // Filled beforehand to show that a failed GetItem() leaves the caller's item as it was.
    TSelectionListItem item{"kept", 7, {}};
    EXPECT_FALSE(items.GetItem(1, item));
    EXPECT_FALSE(items.GetItem(-1, item));
    EXPECT_EQ(item.Value, 7);
    ASSERT_TRUE(items.GetItem(0, item));
    // A caption longer than 255 characters is cut when it is added.
    EXPECT_EQ(item.Caption.size(), 255);
    EXPECT_EQ(item.Data, "data");
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
}
