#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include "EventWait.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Key numbers of the stored layouts.
enum : int {
    kTab = 0, kQ = 1, kE = 3, kO = 9, kBracket = 11, kGrave = 13, kOne = 14, kTwo = 15, kBack = 27, kEnter = 28,
    kCaps = 29, kH = 35, kL = 38, kQuote = 40, kSlash = 50, kShift = 51, kSpace = 52, kLanguage = 53,
};

// A window with an edit and a text keyboard under it, switching languages on
// the language key the way the main forms do.
struct TypingWindow {
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    TTouchKeyboard *board = new TTouchKeyboard(&window);
    std::vector<int> clicks;

    TypingWindow()
    {
        window.resize(1024, 300);
        edit->setObjectName("edtAuthLogin");
        edit->setGeometry(10, 10, 400, 40);
        board->setObjectName("kbdAuth");
        board->move(0, 100);
        TRusEngKeyLayout::Load(board, TRusEngKeyLayout::English);
        board->OnKeyClick = [this](TTouchKeyboard *sender, int key) {
            clicks.push_back(key);
            if (key == kLanguage)
                TRusEngKeyLayout::Load(sender, sender->Tag() == TRusEngKeyLayout::EnglishTag
                                                   ? TRusEngKeyLayout::Russian
                                                   : TRusEngKeyLayout::English);
        };
        window.show();
        edit->setFocus();
    }

    // A touch on the key's button, found by its object name.
    void Touch(int key)
    {
        auto *button = window.findChild<QAbstractButton *>(QStringLiteral("Key%1").arg(key));
        ASSERT_NE(button, nullptr) << key;
        button->click();
    }
};

} // namespace

TEST(TouchKeyboard, CaptionsFollowLanguageAndShift)
{
    const struct {
        int language;
        bool shift;
        bool caps;
        std::vector<std::pair<int, const char *>> shown;
    } cases[] = {
        {TRusEngKeyLayout::English, false, false,
         {{kQ, "q"}, {kOne, "1"}, {kBracket, "["}, {kGrave, "`"}, {kQuote, ","}, {kSlash, "/"}, {kTab, "->"},
          {kBack, "Back"}, {kLanguage, "RUS"}}},
        {TRusEngKeyLayout::English, true, false,
         {{kQ, "Q"}, {kOne, "!"}, {kTwo, "@"}, {kBracket, "{"}, {kGrave, "~"}, {kQuote, "\""}, {kSlash, "?"},
          {kTab, "<-"}, {kBack, "Back"}, {kLanguage, "RUS"}}},
        {TRusEngKeyLayout::English, false, true, {{kQ, "Q"}, {kOne, "1"}, {kBracket, "["}}},
        {TRusEngKeyLayout::English, true, true, {{kQ, "q"}, {kOne, "!"}}},
        {TRusEngKeyLayout::Russian, false, false,
         {{kQ, "й"}, {kOne, "1"}, {kTwo, "2"}, {kBracket, "х"}, {kGrave, "ё"}, {kQuote, "э"}, {kSlash, "."},
          {kLanguage, "ЛАТ"}}},
        {TRusEngKeyLayout::Russian, true, false,
         {{kQ, "Й"}, {kOne, "!"}, {kTwo, "\""}, {kOne + 2, "№"}, {kBracket, "Х"}, {kSlash, ","},
          {kLanguage, "ЛАТ"}}},
    };
    for (const auto &c : cases) {
        TTouchKeyboard board;
        TRusEngKeyLayout::Load(&board, c.language);
        if (c.shift)
            board.PressKey(kShift);
        if (c.caps)
            board.PressKey(kCaps);
        EXPECT_EQ(board.ShiftDown(), c.shift);
        EXPECT_EQ(board.CapsLock(), c.caps);
        for (const auto &[key, caption] : c.shown)
            EXPECT_EQ(board.KeyButton(key)->text(), QString::fromUtf8(caption))
                << "language " << c.language << " shift " << c.shift << " caps " << c.caps << " key " << key;
    }
}

TEST(TouchKeyboard, TouchesTypeIntoTheFocusedEdit)
{
    TypingWindow w;
    int returns = 0;
    QObject::connect(w.edit, &QLineEdit::returnPressed, [&] { ++returns; });
    for (int key : {kShift, kH, kE, kL, kL, kO, kSpace, kOne, kShift, kOne})
        w.Touch(key);
    EXPECT_EQ(w.edit->text(), "Hello 1!");
    EXPECT_FALSE(w.board->ShiftDown()) << "Shift holds for one key only";
    w.Touch(kBack);
    EXPECT_EQ(w.edit->text(), "Hello 1");
    w.Touch(kCaps);
    w.Touch(kQ);
    w.Touch(kQ);
    EXPECT_EQ(w.edit->text(), "Hello 1QQ");
    w.Touch(kEnter);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(w.edit->text(), "Hello 1QQ");
    // The edit kept the focus through every touch.
    EXPECT_EQ(w.window.focusWidget(), w.edit);
    EXPECT_EQ(w.clicks.size(), 15u) << "the owner hears every key";
}

TEST(TouchKeyboard, LanguageKeySwitchesLayoutsWithoutTyping)
{
    TypingWindow w;
    w.Touch(kQ);
    w.Touch(kLanguage);
    EXPECT_EQ(w.board->Tag(), 419);
    EXPECT_EQ(w.board->KeyButton(kLanguage)->text(), QString::fromUtf8("ЛАТ"));
    w.Touch(kQ);
    w.Touch(kShift);
    w.Touch(kE);
    w.Touch(kLanguage);
    EXPECT_EQ(w.board->Tag(), 409);
    EXPECT_EQ(w.board->KeyButton(kLanguage)->text(), "RUS");
    w.Touch(kQ);
    EXPECT_EQ(w.edit->text(), QString::fromUtf8("qйУq"));
    EXPECT_EQ(w.board->KeyCount(), 54);
    PumpFor(20); // buttons kept across the switch are still there once the loop has run
    EXPECT_EQ(w.window.findChildren<QAbstractButton *>().size(), 54);
}

TEST(TouchKeyboard, DigitPadsTypeOrOnlyReport)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    auto *typing = TTouchKeyboard::DigitPad(&window, "kbdRestorePass2", true);
    auto *reporting = TTouchKeyboard::DigitPad(&window, "kbdBillLimit", false);
    std::vector<int> heard;
    reporting->OnKeyClick = [&](TTouchKeyboard *, int key) { heard.push_back(key); };
    window.show();
    edit->setFocus();
    EXPECT_EQ(typing->size(), QSize(180, 240));
    EXPECT_EQ(typing->KeyCount(), 11);
    EXPECT_EQ(typing->KeyButton(0)->geometry(), QRect(0, 180, 120, 60));
    EXPECT_EQ(typing->KeyButton(9)->geometry(), QRect(120, 120, 60, 60));
    EXPECT_EQ(typing->KeyButton(10)->text(), "<-");
    for (int key : {7, 0, 3, 10, 5})
        typing->KeyButton(key)->click();
    for (int key : {4, 10})
        reporting->KeyButton(key)->click();
    EXPECT_EQ(edit->text(), "705");
    EXPECT_EQ(heard, (std::vector<int>{4, 10}));
}

TEST(ControlsScaling, PlacesSizesAndFontsRoundHalvesToEven)
{
    QWidget form;
    form.resize(1024, 768);
    auto font = [](int size) {
        QFont f;
        f.setPointSize(size);
        return f;
    };
    auto *label10 = new QLabel("ten", &form);
    label10->setFont(font(10));
    label10->setGeometry(10, 30, 101, 21);
    auto *label11 = new QLabel("eleven", &form);
    label11->setFont(font(11));
    auto *edit = new QLineEdit(&form);
    edit->setFont(font(14));
    auto *button = new QPushButton("ok", &form);
    button->setFont(font(18));
    auto *picture = new QLabel(&form);
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    picture->setPixmap(pixmap);
    picture->setFont(font(10));
    picture->setGeometry(0, 0, 1024, 100);
    auto *panel = new QFrame(&form);
    panel->setGeometry(100, 100, 400, 300);
    auto *inner = new QLabel("inner", panel);
    inner->setFont(font(10));
    inner->setGeometry(40, 42, 50, 20);
    auto *board = new TTouchKeyboard(panel);
    TRusEngKeyLayout::Load(board, TRusEngKeyLayout::English);
    board->move(2, 110);

    TControlsUtil::ScaleControls(&form, 1.25, 1.25);

    EXPECT_EQ(form.size(), QSize(1024, 768)) << "the control itself keeps its size";
    EXPECT_EQ(label10->geometry(), QRect(12, 38, 126, 26)); // 12.5, 37.5, 126.25, 26.25
    EXPECT_EQ(label10->font().pointSize(), 12);              // 12.5
    EXPECT_EQ(label11->font().pointSize(), 14);              // 13.75
    EXPECT_EQ(edit->font().pointSize(), 18);                 // 17.5
    EXPECT_EQ(button->font().pointSize(), 22);               // 22.5
    EXPECT_TRUE(picture->hasScaledContents());
    EXPECT_EQ(picture->font().pointSize(), 10) << "a picture has no font to scale";
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 1280, 125));
    EXPECT_EQ(panel->geometry(), QRect(125, 125, 500, 375));
    EXPECT_EQ(inner->geometry(), QRect(50, 52, 62, 25)) << "frames' children are scaled too"; // 52.5, 62.5
    EXPECT_EQ(inner->font().pointSize(), 12);
    // A keyboard moves, but its size and keys are scaled by the layout's Scale.
    EXPECT_EQ(board->geometry(), QRect(2, 138, 1024, 190)); // 2.5, 137.5
    EXPECT_EQ(board->KeyButton(1)->geometry(), QRect(70, 20, 50, 50));

    // Fonts follow the vertical factor only.
    TControlsUtil::ScaleControls(&form, 3.0, 1.0);
    EXPECT_EQ(label10->font().pointSize(), 12);
    EXPECT_EQ(label10->x(), 36);
}
