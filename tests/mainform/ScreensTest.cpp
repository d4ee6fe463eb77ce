// Creation, the twenty screens, scaling, the office buttons' places and the
// notice page.
#include "MainFormFixture.h"

#include "ActionBinding.h"
#include "EventWait.h"
#include "KioskPrinter.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include <QFile>
#include <QImage>

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>

// Walks a logged-in player through the table of screens and checks CurrentScreen and the page name
// separately, because several screens share one page and the page alone would not tell them apart.
TEST_F(MainFormTest, EveryScreenIsANamedPageAndLeavesItsPicture)
{
    withDispenser = true;
    StartForm();
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->size(), QSize(1024, 768));
    EXPECT_EQ(form->CurrentScreen, msHome);
    EXPECT_EQ(form->PageName(), "MainMenu");
    Shot(QStringLiteral("msHome"));

    // The login is answered later and moves the form to the Office page by itself. Waiting for
    // both here keeps that page change from landing in the middle of the table below.
    form->Office()->UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->UserAuthorized(); }, 5000));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));

    // Pages are reused: msBillOptions, msRestorePassword and msDirectBill all stand on Frames,
    // msPinPayOutPhone borrows the RegisterPhone page and msSetNominals borrows DispIncassation.
    const struct {
        TMainScreen screen;
        const char *page;
    } cases[] = {
        {msSuppMenu, "MainMenu"},         {msAuthorize, "Authorize"},       {msRegister, "Register"},
        {msRegisterLogin, "RegisterLogin"}, {msRegisterPhone, "RegisterPhone"}, {msRegisterPinCode, "RegisterPinCode"},
        {msOffice, "Office"},             {msDispenser, "Dispenser"},       {msSystemMenu, "SystemMenu"},
        {msDispIncassation, "DispIncassation"}, {msWeb, "Web"},            {msLauncher, "Launcher"},
        {msBillOptions, "Frames"},        {msRestorePassword, "Frames"},    {msDirectBill, "Frames"},
        {msPinPayOutPhone, "RegisterPhone"}, {msSetNominals, "DispIncassation"}, {msBillAcceptor, "BillAcceptor"},
    };
    for (const auto &c : cases) {
        form->ShowScreen(c.screen);
        EXPECT_EQ(form->CurrentScreen, c.screen) << MainScreenName(c.screen).toStdString();
        EXPECT_EQ(form->PageName(), c.page) << MainScreenName(c.screen).toStdString();
        Shot(MainScreenName(c.screen));
        // The payment is closed before the next ShowScreen, so the rows that follow, and the
        // msNone check after the last row, start without one.
        if (c.screen == msDirectBill || c.screen == msBillAcceptor)
            form->Office()->ClosePayment();
    }
    // msNone shows nothing new; a value off the list switches nothing.
    const QString before = form->PageName();
    form->ShowScreen(msNone);
    EXPECT_EQ(form->PageName(), before);
    // The page stays, but CurrentScreen still takes the number it was given, so code that reads
    // CurrentScreen can meet a value outside the enumeration.
    form->ShowScreen(200);
    EXPECT_EQ(form->PageName(), before);
    EXPECT_EQ(form->CurrentScreen, 200);
}

TEST_F(MainFormTest, ScaledFromTheDesignSizeToTheConfiguredOne)
{
    WriteIni(QStringLiteral("[View]\r\nWidth=1280\r\nHeight=1024\r\n"));
    StartForm(false);
    EXPECT_EQ(form->size(), QSize(1280, 1024));
    // 1280 / 1024 across, 1024 / 768 down.
    auto *enter = Find<QWidget>(QStringLiteral("btnLoginEnter"));
    // Across the factor is 1.25 and down it is 4/3, so buttons are stretched by a different amount
    // in each direction.
    EXPECT_EQ(enter->geometry(), QRect(479, 387, 321, 119));
    // 133 + 891 = 1024 and the width is the full 1280, so the Notebook ends exactly at the
    // window's lower and right edges with no gap left by rounding.
    EXPECT_EQ(Find<QWidget>(QStringLiteral("Notebook"))->geometry(), QRect(0, 133, 1280, 891));
}

TEST_F(MainFormTest, OfficeButtonsStandInColumnsOfThree)
{
    // Columns lie 296 apart (96, 392) and rows 120 apart (160, 280, 400). In the first row of the
    // table three buttons fill the first column; in the second row the next two therefore open a
    // second column. In the third row Menu and PayOut are hidden, so Bill moves up to 160 and
    // Check follows at 280: a hidden button leaves no hole.
    const struct {
        const char *keys;
        QList<std::pair<const char *, QPoint>> places;
    } cases[] = {
        {"", {{"btnOfficeMenu", {96, 160}}, {"btnOfficeBill", {96, 280}}, {"btnOfficePayOut", {96, 400}}}},
        {"StartGameButtonVisible=1\r\nPinPayButtonVisible=1\r\n",
         {{"btnOfficeStartGame", {392, 160}}, {"btnOfficeCheck", {392, 280}}}},
        {"MenuButtonVisible=0\r\nPayoutButtonVisible=0\r\nPinPayButtonVisible=1\r\n",
         {{"btnOfficeBill", {96, 160}}, {"btnOfficeCheck", {96, 280}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        // The form of the previous row is destroyed before the settings are rewritten, so the form
        // started next is the one that reads them.
        form.reset();
        WriteIni(QStringLiteral("[Office]\r\n") + QString::fromUtf8(c.keys));
        StartForm(false);
        form->ShowScreen(msOffice);
        for (const auto &[name, place] : c.places) {
            // isVisibleTo asks whether the button would show if the form did, so the answer
            // depends on the button's own setting and not on whether the window is on the screen.
            EXPECT_TRUE(Find(QString::fromUtf8(name))->isVisibleTo(form.get())) << name;
            EXPECT_EQ(Find(QString::fromUtf8(name))->pos(), place) << name;
        }
    }
    // The form left over from the last row is looked at here, the row that sets
    // MenuButtonVisible=0.
    EXPECT_FALSE(Find(QStringLiteral("btnOfficeMenu"))->isVisibleTo(form.get()));
}

TEST_F(MainFormTest, NoticePageOffersWhatItIsAskedFor)
{
    StartForm(false);
    form->ShowScreen(msRegister);
    // With true and false the notice offers the menu button and leaves out the check button. The
    // back button is absent because ShowInfo is given no screen to return to.
    form->ShowInfo(QStringLiteral("text"), true, false);
    EXPECT_EQ(form->PageName(), "Message");
    EXPECT_EQ(Text(QStringLiteral("lblMessage")), "text");
    EXPECT_FALSE(Shown(QStringLiteral("btnMessageBack")));
    EXPECT_TRUE(Shown(QStringLiteral("btnMessageMenu")));
    EXPECT_FALSE(Shown(QStringLiteral("btnMessageCheck")));
    EXPECT_EQ(form->CurrentScreen, msRegister) << "the notice page changes no screen";

    // The way back is the screen passed in, not the one the notice covered: the notice came up
    // over msRegister, yet the back button leads to msAuthorize.
    form->ShowInfoReturn(QStringLiteral("back"), msAuthorize, false);
    EXPECT_TRUE(Shown(QStringLiteral("btnMessageBack")));
    EXPECT_FALSE(Shown(QStringLiteral("btnMessageMenu")));
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msAuthorize);
    EXPECT_EQ(form->PageName(), "Authorize");

    int yes = 0, no = 0;
    QAction a1, a2;
    QObject::connect(&a1, &QAction::triggered, [&] { ++yes; });
    QObject::connect(&a2, &QAction::triggered, [&] { ++no; });
    // A question reuses the notice page's two buttons: the first answer and its action go to
    // btnMessageBack, the second pair to btnMessageMenu. Clicking the menu button must therefore
    // count a no and leave yes at 0.
    form->AskQuestion(QStringLiteral("sure?"), QStringLiteral("Да"), &a1, QStringLiteral("Нет"), &a2);
    EXPECT_EQ(Text(QStringLiteral("btnMessageBack")), "Да");
    EXPECT_EQ(Text(QStringLiteral("btnMessageMenu")), "Нет");
    Click(QStringLiteral("btnMessageMenu"));
    EXPECT_EQ(no, 1);
    EXPECT_EQ(yes, 0);
    // The next notice binds its own actions again.
    form->ShowInfo(QStringLiteral("again"), true, false);
    // Had the question's action stayed bound to the button, this click would raise no to 2 and the
    // form would not go home.
    Click(QStringLiteral("btnMessageMenu"));
    EXPECT_EQ(no, 1);
    EXPECT_EQ(form->CurrentScreen, msHome);
}

TEST_F(MainFormTest, LanguageKeySwitchesEveryTextKeyboard)
{
    StartForm(false);
    auto *auth = Find<TTouchKeyboard>("kbdAuth");
    auto *reg = Find<TTouchKeyboard>("kbdRegLogin");
    ASSERT_TRUE(auth && reg);
    EXPECT_EQ(auth->Tag(), TRusEngKeyLayout::EnglishTag);
    form->ShowScreen(msAuthorize);
    // Key 53 is the one that changes the layout. It is pressed on one keyboard only, and the tags
    // of keyboards on other pages must follow.
    auth->KeyButton(53)->click();
    PumpFor(20);
    EXPECT_EQ(auth->Tag(), TRusEngKeyLayout::RussianTag);
    EXPECT_EQ(reg->Tag(), TRusEngKeyLayout::RussianTag);
    EXPECT_EQ(Find<TTouchKeyboard>("kbdOptions")->Tag(), TRusEngKeyLayout::RussianTag);
    Shot(QStringLiteral("msAuthorizeRussian"));
    // This keyboard's page is not the one showing. QAbstractButton::click works on a hidden button
    // too, so the switch back is started from a different keyboard than the switch there.
    reg->KeyButton(53)->click();
    PumpFor(20);
    EXPECT_EQ(auth->Tag(), TRusEngKeyLayout::EnglishTag);
    // The restore frame's and the browser's keyboards switch them too.
    for (const char *frame : {"frmRestorePassword", "frmWeb"}) {
        QWidget *host = form->findChild<QWidget *>(frame);
        ASSERT_TRUE(host) << frame;
        TTouchKeyboard *board = nullptr;
        // A frame can hold more than one keyboard. Only one with more than 53 keys has a key at
        // index 53, so smaller ones are passed over and PressKey(53) below stays in range.
        for (TTouchKeyboard *k : host->findChildren<TTouchKeyboard *>())
            if (k->KeyCount() > 53)
                board = k;
        ASSERT_TRUE(board) << frame;
        // Each press toggles, so the expected tag depends on what came before: the first frame
        // turns English into Russian, the second turns it back. Comparing with the tag just before
        // the press fits both.
        const int before = auth->Tag();
        board->PressKey(53);
        PumpFor(20);
        EXPECT_NE(auth->Tag(), before) << frame;
    }
}

TEST_F(MainFormTest, KeyboardsFollowTheViewSetting)
{
    WriteIni(QStringLiteral("[View]\r\nWidth=1024\r\nHeight=768\r\nShowKeyBoard=0\r\n"));
    StartForm(false);
    form->ShowScreen(msAuthorize);
    EXPECT_FALSE(Shown("kbdAuth"));
    form->ShowScreen(msRegisterLogin);
    EXPECT_FALSE(Shown("kbdRegLogin"));
}

TEST_F(MainFormTest, PicturesComeFromTheirFilesOrTheBuiltInOnes)
{
    // 64 by 32 differs from both built-in sizes checked below, so the size of the label's pixmap
    // alone tells which picture was loaded.
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("top.bmp"), "BMP"));
    QFile bad(dir.filePath("body.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // This file exists and opens but cannot be decoded, which is a different failure from a
    // missing file and has its own log line.
    bad.write("not a picture");
    bad.close();
    QLabel picture;
    TKioskFormBase::LoadPicture(&picture, QStringLiteral("top.bmp"), QStringLiteral("IMGTOP"), dir.path());
    EXPECT_EQ(picture.pixmap().size(), QSize(64, 32));
    // The same label is used for all three calls, so the built-in picture must replace the one
    // already loaded and not leave it standing.
    TKioskFormBase::LoadPicture(&picture, QStringLiteral("body.bmp"), QStringLiteral("IMGMAIN"), dir.path());
    EXPECT_EQ(picture.pixmap().size(), QSize(1024, 668));
    TKioskFormBase::LoadPicture(&picture, QStringLiteral("gone.bmp"), QStringLiteral("IMGTOP"), dir.path());
    EXPECT_EQ(picture.pixmap().size(), QSize(1024, 100));
    const QStringList log = LogLines();
    // filter finds the text anywhere in a line and the count must be exactly one, so a failure
    // logged twice would also be noticed.
    EXPECT_TRUE(log.filter("Не удается загрузить изображение 'body.bmp'").size() == 1) << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("Не удается найти файл изображения 'gone.bmp'"));
}

// A name that matches no command falls back to gcWeb: "Web2" is not "web" but gives the same
// answer, so callers get a usable command for unknown text too.
TEST(MainScreens, GameCommandIgnoresCase)
{
    EXPECT_EQ(GameCommandOf("bill"), gcBill);
    EXPECT_EQ(GameCommandOf("Menu"), gcMenu);
    EXPECT_EQ(GameCommandOf("WEB"), gcWeb);
    EXPECT_EQ(GameCommandOf("Web2"), gcWeb);
    EXPECT_EQ(GameCommandOf(""), gcWeb);
}
