#include "CustomMenuFrame.h"
#include "RestorePasswordFrame.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include "EventWait.h"
#include "Screenshot.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// The body picture the frames are given, so their buttons show against something.
QPixmap BodyPicture()
{
    QPixmap picture(1024, 668);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, 668);
    gradient.setColorAt(0, QColor(0x1E, 0x3C, 0x72));
    gradient.setColorAt(1, QColor(0x2A, 0x52, 0x98));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

bool ShownOnDisplay(QWidget &window)
{
    window.show();
    return WaitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
}

} // namespace

TEST(FramesOnDisplay, MenuFrame)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("menu.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Captions in Windows-1251: Игры, Касса, Помощь, Магазин.
    ini.write("[MainTemplate]\r\nColumns=3\r\n[MainButtons]\r\nCount=6\r\nFontSize=16\r\nFontColor=$FFFFFF\r\n"
              "[MainButton1]\r\nCaption=\xC8\xE3\xF0\xFB\r\nCommand=RunGame\r\n"
              "[MainButton2]\r\nCaption=\xCA\xE0\xF1\xF1\xE0\r\nCommand=GoOffice\r\nColor=$2D7A1F\r\n"
              "[MainButton3]\r\nCaption=\xCF\xEE\xEC\xEE\xF9\xFC\r\nCommand=GoSuppMenu\r\nColor=$7A2D1F\r\n"
              "[MainButton4]\r\nCaption=\xCC\xE0\xE3\xE0\xE7\xE8\xED\r\nCommand=OpenNetStore\r\n"
              "[MainButton5]\r\nCaption=Web\r\nCommand=OpenUrl\r\nURL=https://example.test/\r\nBevel=0\r\n"
              "[MainButton6]\r\nCaption=NoCaption\r\nCommand=ReloadMenu\r\nColor=$404040\r\n");
    ini.close();
    QWidget window;
    window.resize(1024, 668);
    auto *menu = new TfrmCustomMenu(&window, false, BodyPicture());
    menu->setObjectName("frmMenu");
    menu->Load(ini.fileName(), "Main");
    menu->ShowFrame();
    ASSERT_TRUE(ShownOnDisplay(window));
    ASSERT_EQ(menu->ButtonCount(), 6);
    EXPECT_EQ(menu->Buttons(5)->pos(), QPoint(703, 427)); // two rows of three, centred
    EXPECT_TRUE(SaveScreenshot(&window, "menu-frame"));

    QWidget empty;
    empty.resize(1024, 668);
    auto *noMenu = new TfrmCustomMenu(&empty, false, BodyPicture());
    noMenu->Load(dir.filePath("absent.ini"), "Supp");
    noMenu->ShowFrame();
    ASSERT_TRUE(ShownOnDisplay(empty));
    EXPECT_TRUE(SaveScreenshot(&empty, "menu-frame-without-buttons"));
}

TEST(FramesOnDisplay, KeyboardsInBothLanguages)
{
    const struct {
        int language;
        bool shift;
        const char *name;
    } boards[] = {
        {TRusEngKeyLayout::English, false, "keyboard-english"},
        {TRusEngKeyLayout::English, true, "keyboard-english-shift"},
        {TRusEngKeyLayout::Russian, false, "keyboard-russian"},
        {TRusEngKeyLayout::Russian, true, "keyboard-russian-shift"},
    };
    for (const auto &b : boards) {
        TTouchKeyboard board;
        TRusEngKeyLayout::Load(&board, b.language);
        if (b.shift)
            board.PressKey(51);
        ASSERT_TRUE(ShownOnDisplay(board));
        EXPECT_EQ(board.size(), QSize(1024, 190));
        EXPECT_TRUE(SaveScreenshot(&board, b.name));
    }
    // Scaled for the default screen of 1280 x 1024.
    TTouchKeyboard board;
    TRusEngKeyLayout::Load(&board, TRusEngKeyLayout::English);
    TAdvKeyboardLayout::Scale(&board, 1280.0 / 1024, 1024.0 / 768);
    ASSERT_TRUE(ShownOnDisplay(board));
    EXPECT_TRUE(SaveScreenshot(&board, "keyboard-english-1280x1024"));
}

TEST(FramesOnDisplay, PasswordRestoreWithItsKeyboards)
{
    QWidget window;
    window.resize(1024, 668);
    auto *frame = new TfrmRestorePassword(&window, false, BodyPicture());
    TRusEngKeyLayout::Load(frame->kbdRestorePass, TRusEngKeyLayout::English);
    ASSERT_TRUE(ShownOnDisplay(window));
    window.activateWindow();
    frame->ShowFor("player");
    for (int key : {14, 23}) // 1, 0
        frame->kbdRestorePass->KeyButton(key)->click();
    frame->kbdRestorePass2->KeyButton(7)->click();
    EXPECT_EQ(frame->edtAuthLogin->text(), "player107");
    PumpFor(50);
    EXPECT_TRUE(SaveScreenshot(&window, "restore-password-frame"));
}
