#include "BillOptionsFrame.h"
#include "FatalErrorFrm.h"
#include "LockWindowsFrm.h"
#include "SelectionListFrame.h"
#include "KioskFrame.h"
#include "RestorePasswordFrame.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include "EventWait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An owner's window with one frame on it, recording every close it hears.
template <class TFrame>
struct FrameOwner {
    QWidget host;
    // The host is the frame's Qt parent and deletes it. A test may delete the frame earlier, since
    // Qt then takes it off the host's children.
    TFrame *frame;
    std::vector<int> results;

    FrameOwner()
    {
        host.resize(TBaseKioskFrame::DesignWidth, TBaseKioskFrame::DesignHeight);
        QPixmap picture(8, 8);
        picture.fill(Qt::darkBlue);
        frame = new TFrame(&host, false, picture);
        // The handler keeps a pointer to this struct, which stays good because the QWidget member
        // makes the struct impossible to copy.
        frame->OnFrameClose = [this](TBaseKioskFrame *sender, int result) {
            EXPECT_EQ(sender, frame);
            results.push_back(result);
        };
        host.show();
    }
};

} // namespace

TEST(KioskFrame, StartsHiddenWithItsBackgroundBehindEverything)
{
    FrameOwner<TfrmBillOptions> owner;
    EXPECT_TRUE(owner.frame->isHidden());
    EXPECT_EQ(owner.frame->size(), QSize(1024, 668));
    // pixelColor() gives an invalid colour for a point outside the image, so an empty pixmap stops
    // the test here.
    ASSERT_NE(owner.frame->BackGround()->pixmap().toImage().pixelColor(0, 0), QColor());
    EXPECT_EQ(owner.frame->BackGround()->pixmap().toImage().pixelColor(0, 0), QColor(Qt::darkBlue));
    // Raising the background puts it over the other children. ShowFrame() has to send it back
    // down, and index 0 among the children is the bottom of the stack.
    owner.frame->BackGround()->raise();
    owner.frame->ShowFrame();
    EXPECT_TRUE(owner.frame->isVisible());
    EXPECT_EQ(owner.frame->children().indexOf(owner.frame->BackGround()), 0);
    EXPECT_EQ(owner.frame->BackGround()->geometry(), owner.frame->rect());
    owner.frame->HideFrame();
    EXPECT_TRUE(owner.frame->isHidden());
}

TEST(KioskFrame, OwnerHearsEachResultOnceFromTheEventLoop)
{
    // Every button that ends a frame, with the result its owner must see.
    FrameOwner<TfrmBillOptions> bills;
    FrameOwner<TfrmRestorePassword> restore;
    const struct {
        QPushButton *button;
        std::vector<int> *results;
        int expected;
    } cases[] = {
        {bills.frame->btn1, &bills.results, -1},
        {bills.frame->btn2, &bills.results, 0},
        {restore.frame->btnCancel, &restore.results, -1},
        {restore.frame->btnRestore, &restore.results, 0},
    };
    for (const auto &c : cases) {
        c.results->clear();
        c.button->click();
        // An empty list straight after click() proves that the close was queued and not delivered
        // from inside the button's handler.
        EXPECT_TRUE(c.results->empty()) << "the owner ran inside the click";
        ASSERT_TRUE(WaitUntil([&] { return !c.results->empty(); }, 2000));
        // The first result has arrived; the extra 20 ms give a wrongly repeated one time to show
        // up.
        PumpFor(20);
        EXPECT_EQ(*c.results, std::vector<int>{c.expected}) << c.button->text().toStdString();
    }
}

TEST(KioskFrame, OwnerSeesTheResultAsItStandsWhenTheCloseIsHandled)
{
    FrameOwner<TfrmBillOptions> owner;
    owner.frame->FrameResult = 3;
    owner.frame->CloseFrame();
    // The result is read when the close is delivered, not when it is requested, so 42 set before
    // the event loop runs replaces 3.
    owner.frame->FrameResult = 42;
    ASSERT_TRUE(WaitUntil([&] { return !owner.results.empty(); }, 2000));
    EXPECT_EQ(owner.results, std::vector<int>{42});
}

TEST(KioskFrame, CloseWithoutOwnerOrAfterTheFrameIsGoneIsSwallowed)
{
    FrameOwner<TfrmBillOptions> owner;
    // The close is still queued here, but there is nobody to tell when its turn comes.
    owner.frame->OnFrameClose = nullptr;
    owner.frame->btn2->click();
    PumpFor(30);

    // An owner that throws does not take the event loop down with it.
    int calls = 0;
    owner.frame->OnFrameClose = [&](TBaseKioskFrame *, int) {
        ++calls;
        throw std::runtime_error("owner failed");
    };
    owner.frame->btn1->click();
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }, 2000));

    owner.frame->OnFrameClose = [&](TBaseKioskFrame *, int) { ++calls; };
    owner.frame->CloseFrame();
    // The close requested just above is still waiting when the frame is destroyed. It must vanish
    // with the frame, so the count stays at the 1 left by the throwing owner.
    delete owner.frame;
    PumpFor(30);
    EXPECT_EQ(calls, 1);
}

TEST(BillOptions, DigitEntry)
{
    // Keys by their number: 0-9 digits, 10 the backspace.
    constexpr int Back = 10;
    const struct {
        int shown;
        bool sumField;
        std::vector<int> keys;
        const char *text;
    } cases[] = {
        {150, false, {7}, "7"},
        {150, false, {Back}, "0"},
        {150, false, {0, 5}, "5"},
        {150, false, {0, 0, 0}, "0"},
        {150, false, {1, 2, 3, 4, 5}, "1234"},
        {150, true, {1, 2, 3, 4, 5, 6, 7}, "123456"},
        {150, false, {9, Back}, "0"},
        {150, false, {1, 2, Back}, "1"},
        {150, false, {4, 11, -1}, "4"},
        {150, true, {0, 3, Back, 8}, "8"},
    };
    FrameOwner<TfrmBillOptions> owner;
    TfrmBillOptions *f = owner.frame;
    for (const auto &c : cases) {
        f->SetBillLimit(c.shown);
        f->SetBillSumLimit(c.shown);
        f->ShowFrame();
        TTouchKeyboard *pad = c.sumField ? f->kbdBillSumLimit : f->kbdBillLimit;
        for (int key : c.keys)
            pad->PressKey(key);
        QLineEdit *typed = c.sumField ? f->edtBillSumLimit : f->edtBillLimit;
        QLineEdit *other = c.sumField ? f->edtBillLimit : f->edtBillSumLimit;
        EXPECT_EQ(typed->text().toStdString(), c.text);
        EXPECT_EQ(other->text(), "150") << "keys of one pad changed the other field";
        f->HideFrame();
    }
    // A second showing re-arms the replacement of the shown value.
    f->SetBillLimit(0);
    f->ShowFrame();
    f->kbdBillLimit->PressKey(2);
    f->kbdBillLimit->PressKey(5);
    f->HideFrame();
    f->ShowFrame();
    f->kbdBillLimit->PressKey(3);
    EXPECT_EQ(f->BillLimit(), 3);
    EXPECT_EQ(f->kbdBillLimit->KeyCount(), 11);

    // A touch on a key's button reaches its own field by the key's number.
    for (QAbstractButton *key : f->kbdBillSumLimit->findChildren<QAbstractButton *>())
        if (key->text() == "9")
            key->click();
    EXPECT_EQ(f->BillSumLimit(), 9);
    EXPECT_EQ(f->BillLimit(), 3);
}

TEST(BillOptions, LimitsReadAndWriteAsNonNegativeNumbers)
{
    FrameOwner<TfrmBillOptions> owner;
    TfrmBillOptions *f = owner.frame;
    // A negative limit is stored as 0.
    f->SetBillLimit(-5);
    EXPECT_EQ(f->edtBillLimit->text(), "0");
    f->SetBillSumLimit(250000);
    EXPECT_EQ(f->edtBillSumLimit->text(), "250000");
    EXPECT_EQ(f->BillSumLimit(), 250000);
    // Text that is no non-negative int reads as 0: empty, letters, a minus sign, or 99999999999,
    // which is too large for 32 bits. setText() can put such text in because read-only stops the
    // user and not the program.
    const struct {
        const char *text;
        int value;
    } reads[] = {{"0", 0}, {"17", 17}, {"", 0}, {"abc", 0}, {"-3", 0}, {"99999999999", 0}};
    for (const auto &r : reads) {
        f->edtBillLimit->setText(r.text);
        EXPECT_EQ(f->BillLimit(), r.value) << r.text;
    }
    // The fields change only through the pads.
    EXPECT_TRUE(f->edtBillLimit->isReadOnly());
    EXPECT_EQ(f->edtBillSumLimit->focusPolicy(), Qt::NoFocus);
}

TEST(RestorePassword, ShowsTheLoginReadyForTyping)
{
    FrameOwner<TfrmRestorePassword> owner;
    // Qt gives keyboard focus to a widget only in the active window, so the focus check below
    // needs this.
    owner.host.activateWindow();
    TfrmRestorePassword *f = owner.frame;
    f->ShowFor("player7");
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->edtAuthLogin->text(), "player7");
    EXPECT_TRUE(WaitUntil([&] { return f->edtAuthLogin->hasFocus(); }, 2000));
    // Closing with 0 leaves the login typed last for the owner to send.
    f->edtAuthLogin->setText("typo");
    f->btnRestore->click();
    ASSERT_TRUE(WaitUntil([&] { return !owner.results.empty(); }, 2000));
    EXPECT_EQ(f->edtAuthLogin->text(), "typo");
    // A fresh showing puts the owner's login over it.
    f->HideFrame();
    f->ShowFor("");
    EXPECT_EQ(f->edtAuthLogin->text(), "");
    // The keyboard fills the frame's width and sits on its bottom edge, with its top at 668 - 190
    // = 478.
    EXPECT_EQ(f->kbdRestorePass->geometry(), QRect(0, 668 - 190, 1024, 190));
}

TEST(RestorePassword, BothKeyboardsTypeIntoTheLogin)
{
    FrameOwner<TfrmRestorePassword> owner;
    TfrmRestorePassword *f = owner.frame;
    // The owner loads the text keyboard; the digit pad needs nothing.
    TRusEngKeyLayout::Load(f->kbdRestorePass, TRusEngKeyLayout::English);
    f->ShowFor("");
    auto touch = [&](const char *board, int key) {
        auto *kbd = f->findChild<TTouchKeyboard *>(board);
        ASSERT_NE(kbd, nullptr) << board;
        auto *button = kbd->findChild<QAbstractButton *>(QStringLiteral("Key%1").arg(key));
        ASSERT_NE(button, nullptr) << board << key;
        button->click();
    };
    for (int key : {33 /* F */, 9 /* O */, 9, 52 /* space */})
        touch("kbdRestorePass", key);
    for (int key : {4, 2, 10, 7})
        touch("kbdRestorePass2", key);
    touch("kbdRestorePass", 27); // Back
    EXPECT_EQ(f->edtAuthLogin->text(), "foo 4");
    EXPECT_EQ(f->window()->focusWidget(), f->edtAuthLogin);
    EXPECT_EQ(f->kbdRestorePass2->KeyCount(), 11);
    EXPECT_TRUE(owner.results.empty()) << "the frame handles none of the keys";
}

TEST(KioskFrame, EveryControlCarriesItsName)
{
    // Owners and tests find the controls by these names.
    QWidget host;
    TLockWindowsForm lockNotice(&host); // windows of their own, centred on the host
    TFatalErrorForm fatalNotice(&host);
    const struct {
        QWidget *form;
        QStringList names;
    } forms[] = {
        {new TfrmBillOptions(&host, false, QPixmap()),
         {"BackGround", "lbl1", "lbl2", "lbl3", "lbl4", "edtBillLimit", "edtBillSumLimit", "kbdBillLimit",
          "kbdBillSumLimit", "btn1", "btn2"}},
        {new TfrmRestorePassword(&host, false, QPixmap()),
         {"Label1", "Label2", "edtAuthLogin", "btnRestore", "btnCancel", "kbdRestorePass", "kbdRestorePass2"}},
        {new TfrmSelectionList(&host, false, QPixmap()),
         {"lblMessage", "grbStatic", "btn1", "btnScrollUp", "btnScrollDown", "tmrScroll"}},
        {&lockNotice,
         {"lblNeedWindowsLock", "btnClose", "lblHint", "tmrLockOSLabelBlink", "tmrFinalLock"}},
        {&fatalNotice, {"lblCaption", "lblErrorCaption", "lblRestartTime"}},
    };
    for (const auto &f : forms) {
        EXPECT_FALSE(f.form->objectName().isEmpty());
        for (const QString &name : f.names)
            EXPECT_NE(f.form->findChild<QObject *>(name, Qt::FindDirectChildrenOnly), nullptr)
                << f.form->objectName().toStdString() << " lacks " << name.toStdString();
    }
}
