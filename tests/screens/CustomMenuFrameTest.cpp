#include "CustomMenuFrame.h"

#include "EventWait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A menu.ini in a folder of its own, written as the bytes a Windows editor saves.
struct MenuFile {
    QTemporaryDir dir;

    QString Path() const { return dir.filePath("menu.ini"); }
    QString Picture(const char *name) const { return dir.filePath(name); }

    void Write(const QByteArray &ansiText) const
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ansiText);
    }
};

struct MenuOwner {
    QWidget host;
    TfrmCustomMenu *frame;
    std::vector<int> results;

    MenuOwner()
    {
        host.resize(1024, 668);
        frame = new TfrmCustomMenu(&host, false, QPixmap());
        frame->setObjectName("frmMenu");
        frame->OnFrameClose = [this](TBaseKioskFrame *, int result) { results.push_back(result); };
        host.show();
    }

    QPushButton *Button(int tag) const { return frame->findChild<QPushButton *>(QStringLiteral("MenuButton%1").arg(tag)); }

    std::vector<int> Lefts() const
    {
        std::vector<int> out;
        for (int i = 0; i < frame->ButtonCount(); ++i)
            out.push_back(Button(i)->x());
        return out;
    }
};

// The fill colour of a button as painted, away from its caption and bevel.
QColor FillOf(QPushButton *button)
{
    return button->grab().toImage().pixelColor(button->width() / 2, 6);
}

} // namespace

TEST(CustomMenu, GridIsCentredOrPlacedByTheTemplate)
{
    const struct {
        const char *grid;
        int buttons;
        std::vector<int> lefts;
        int top;
    } cases[] = {
        // Equal gaps: nearest(253 / 4) = 63, pitch 320; one row, nearest(611 / 2) = 306 (305.5 to even).
        {"Columns=3", 3, {63, 383, 703}, 306},
        // A given pitch is centred: (1024 - 557) div 2.
        {"Columns=2\r\nHorSpacing=300", 2, {233, 533}, 306},
        // A given offset spreads the pitch: 106.5 + 257 = 363.5 rounds to 364.
        {"Columns=3\r\nXOffset=20\r\nYOffset=$10", 3, {20, 384, 748}, 16},
        {"Columns=0", 2, {384, 384}, -1},
        {"Columns=-4\r\nXOffset=0x20", 1, {32}, -1},
    };
    for (const auto &c : cases) {
        MenuFile file;
        QByteArray ini = "[MainTemplate]\r\n" + QByteArray(c.grid) + "\r\n[MainButtons]\r\nCount=" +
                         QByteArray::number(c.buttons) + "\r\n";
        for (int i = 1; i <= c.buttons; ++i)
            ini += "[MainButton" + QByteArray::number(i) + "]\r\nCommand=GoOffice\r\n";
        file.Write(ini);
        MenuOwner owner;
        owner.frame->Load(file.Path(), "Main");
        owner.frame->ShowFrame();
        EXPECT_EQ(owner.Lefts(), c.lefts) << c.grid;
        if (c.top >= 0) {
            EXPECT_EQ(owner.Button(0)->y(), c.top) << c.grid;
        }
        EXPECT_EQ(owner.Button(0)->size(), QSize(257, 57));
    }
    // One column of two: gaps of nearest((668 - 114) / 3) = 185 above, between and below.
    MenuFile file;
    file.Write("[SuppButtons]\r\nCount=2\r\n[SuppButton1]\r\n[SuppButton2]\r\n");
    MenuOwner owner;
    owner.frame->Load(file.Path(), "Supp");
    owner.frame->ShowFrame();
    EXPECT_EQ(owner.Button(0)->y(), 185);
    EXPECT_EQ(owner.Button(1)->y(), 185 + 185 + 57);
}

TEST(CustomMenu, ButtonsCaptionsAndColoursFromAWindowsFile)
{
    MenuFile file;
    QImage red(16, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(file.Picture("pic.png")));
    // \xCC\xE5\xED\xFE is "Меню" in Windows-1251; section and key names in other cases.
    file.Write("[MAINBUTTONS]\r\ncount=5\r\nColor=$FF0000\r\nFontName=Verdana\r\nFontSize=20\r\n"
               "FontColor=0x00FFFF\r\nWidth=300\r\nHeight=80\r\nImage=" + file.Picture("pic.png").toUtf8() + "\r\n"
               "[MainButton1]\r\nCaption=\xCC\xE5\xED\xFE\r\nColor=255\r\nBevel=0\r\n"
               "[mainbutton3]\r\ncaption=nocaption\r\nCOLOR=x00FF00\r\nWidth=100\r\nImage=missing.png\r\n"
               "[MainButton4]\r\nFontSize=-3\r\nHeight=abc\r\n"
               "[MainButton01]\r\nCaption=leading zero\r\n"
               "[MainButton6]\r\nCaption=beyond the count\r\n");
    MenuOwner owner;
    owner.frame->Load(file.Path(), "Main");
    owner.frame->ShowFrame();
    ASSERT_EQ(owner.frame->ButtonCount(), 3) << "sections 2 and 5 are missing, 01 and 6 are not buttons";
    const struct {
        const char *caption;
        QColor fill;
        int width, height;
    } shown[] = {
        {"Меню", QColor(Qt::red), 300, 80},         // 255 is red in the Windows order
        {"", QColor(Qt::green), 100, 80},           // NOCAPTION in any case
        {"MainButton4", QColor(Qt::blue), 300, 80}, // the section's name; a bad height keeps the default
    };
    for (int i = 0; i < 3; ++i) {
        QPushButton *b = owner.Button(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->property("Tag").toInt(), i);
        EXPECT_EQ(b->text(), QString::fromUtf8(shown[i].caption));
        EXPECT_EQ(FillOf(b), shown[i].fill) << i;
        EXPECT_EQ(b->size(), QSize(shown[i].width, shown[i].height));
        EXPECT_EQ(b->font().family(), "Verdana");
        EXPECT_TRUE(b->isVisible());
        // Every button shows the default picture; its own is missing or unset.
        EXPECT_FALSE(b->icon().isNull()) << i;
        EXPECT_EQ(b->iconSize(), QSize(16, 8));
    }
    EXPECT_EQ(owner.Button(0)->font().pointSize(), 20);
    TButtonListItem item;
    ASSERT_TRUE(owner.frame->Params().GetItem(2, item));
    EXPECT_EQ(item.FontSize, -3);
    EXPECT_EQ(item.FontColor, 0x00FFFFu);
    EXPECT_TRUE(item.Bevel);
    ASSERT_TRUE(owner.frame->Params().GetItem(0, item));
    EXPECT_FALSE(item.Bevel);
    EXPECT_EQ(owner.frame->Params().Default().Image, file.Picture("pic.png"));
    EXPECT_TRUE(owner.frame->Notice() == nullptr || owner.frame->Notice()->isHidden());
    // Grid cells are the default size (300 wide), whatever a button's own width.
    EXPECT_EQ(owner.Lefts(), (std::vector<int>{362, 362, 362}));
}

TEST(CustomMenu, ClicksHandTheCommandToTheOwner)
{
    MenuFile file;
    file.Write("[MainButtons]\r\nCount=6\r\n"
               "[MainButton1]\r\nCommand=openurl\r\nURL=https://example.test/a?b=1\r\nFileName=ignored\r\n"
               "[MainButton2]\r\nCommand=ExecFile\r\nFileName=C:\\Games\\poker.exe\r\n"
               "Params=-x \"two words\" /y & del\r\n"
               "[MainButton3]\r\nCommand=EXECFILE\r\nFileName=/opt/run\r\nDirectory=/srv\r\n"
               "[MainButton4]\r\nCommand=Dance\r\n"
               "[MainButton5]\r\nCommand=OpenNetStore\r\nURL=https://store.test/\r\n"
               "[MainButton6]\r\nCommand=NoService\r\n");
    MenuOwner owner;
    owner.frame->Load(file.Path(), "Main");
    owner.frame->ShowFrame();
    const struct {
        int tag;
        TButtonCommand command;
        const char *url;
        const char *directory;
        QStringList arguments;
        bool closes;
    } clicks[] = {
        {0, bcOpenUrl, "https://example.test/a?b=1", "", {}, true},
        {1, bcExecFile, "C:\\Games\\poker.exe", "C:\\Games\\", {"-x", "two words", "/y", "&", "del"}, true},
        {2, bcExecFile, "/opt/run", "/srv", {}, true},
        {3, bcNone, "", "", {}, false},
        {4, bcOpenNetStore, "https://store.test/", "", {}, true},
        {5, bcNoService, "", "", {}, true},
    };
    for (const auto &c : clicks) {
        owner.results.clear();
        owner.Button(c.tag)->click();
        EXPECT_TRUE(owner.results.empty()) << "the owner ran inside the click";
        PumpFor(30);
        EXPECT_EQ(owner.results, c.closes ? std::vector<int>{0} : std::vector<int>{}) << c.tag;
        EXPECT_EQ(owner.frame->Command(), c.command) << c.tag;
        EXPECT_EQ(owner.frame->CommandURL(), QString::fromUtf8(c.url)) << c.tag;
        EXPECT_EQ(owner.frame->CommandDirectory(), QString::fromUtf8(c.directory)) << c.tag;
        EXPECT_EQ(owner.frame->CommandArguments(), c.arguments) << c.tag;
    }
    EXPECT_EQ(owner.frame->CommandParams(), "");
    owner.Button(1)->click();
    EXPECT_EQ(owner.frame->CommandParams(), "-x \"two words\" /y & del");
}

TEST(CustomMenu, ReloadRereadsTheFileAndStaysOpen)
{
    MenuFile file;
    file.Write("[MainButtons]\r\nCount=2\r\n[MainButton1]\r\nCommand=ReloadMenu\r\n[MainButton2]\r\nCaption=old\r\n");
    MenuOwner owner;
    owner.frame->Load(file.Path(), "Main");
    owner.frame->ShowFrame();
    ASSERT_EQ(owner.frame->ButtonCount(), 2);
    file.Write("[MainTemplate]\r\nColumns=3\r\n[MainButtons]\r\nCount=3\r\n[MainButton1]\r\nCommand=reloadmenu\r\n"
               "[MainButton2]\r\nCaption=new\r\n[MainButton3]\r\n");
    QPushButton *reload = owner.Button(0);
    reload->click();
    EXPECT_EQ(owner.frame->ButtonCount(), 2) << "nothing is rebuilt inside the click";
    ASSERT_TRUE(WaitUntil([&] { return owner.frame->ButtonCount() == 3; }, 2000));
    PumpFor(20);
    EXPECT_TRUE(owner.results.empty()) << "a reload does not close the menu";
    EXPECT_TRUE(owner.frame->isVisible());
    EXPECT_EQ(owner.frame->Command(), bcReloadMenu);
    EXPECT_EQ(owner.Button(1)->text(), "new");
    EXPECT_EQ(owner.Lefts(), (std::vector<int>{63, 383, 703})) << "laid out again";
    EXPECT_TRUE(owner.Button(2)->isVisible());
    EXPECT_EQ(owner.frame->findChildren<QPushButton *>().size(), 3) << "the old buttons are gone";

    // Emptied in the meantime: the notice comes, and goes again with the buttons.
    file.Write("[MainButtons]\r\nCount=0\r\n");
    owner.Button(0)->click();
    ASSERT_TRUE(WaitUntil([&] { return owner.frame->ButtonCount() == 0; }, 2000));
    ASSERT_NE(owner.frame->Notice(), nullptr);
    EXPECT_TRUE(owner.frame->Notice()->isVisible());
}

TEST(CustomMenu, WithoutButtonsANoticeNamesFileAndMenu)
{
    MenuFile file;
    MenuOwner owner;
    owner.frame->Load(file.Path(), "Supp"); // no such file
    owner.frame->ShowFrame();
    EXPECT_EQ(owner.frame->ButtonCount(), 0);
    QLabel *notice = owner.frame->findChild<QLabel *>("lblNoButtons");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(QString::fromUtf8("Нет ни одной верно настроенной кнопки\nфайл: '")));
    EXPECT_TRUE(notice->text().endsWith("menu.ini', меню: 'Supp'")) << notice->text().toStdString();
    EXPECT_EQ(notice->font().pointSize(), 24);
    EXPECT_EQ(notice->width(), 768);
    EXPECT_EQ(notice->x(), 128);
    EXPECT_EQ(notice->y(), (668 - notice->height()) / 2);
    EXPECT_TRUE(notice->wordWrap());

    // A file with a count but no button sections, or a negative count, is as empty.
    for (const char *ini : {"[SuppButtons]\r\nCount=4\r\n[MainButton1]\r\n", "[SuppButtons]\r\nCount=-1\r\n[SuppButton1]\r\n"}) {
        file.Write(ini);
        MenuOwner other;
        other.frame->Load(file.Path(), "Supp");
        EXPECT_EQ(other.frame->ButtonCount(), 0) << ini;
        ASSERT_NE(other.frame->Notice(), nullptr);
    }
}

TEST(ButtonsParams, LongTextsAreCutAndHugeCountsCostNothing)
{
    MenuFile file;
    const QByteArray longText(300, 'w');
    file.Write("[MainButtons]\r\nCount=2147483647\r\n[MainButton2147483647]\r\nCaption=" + longText +
               "\r\nCommand=ExecFile\r\nFileName=" + longText + "\r\nParams=" + longText + "\r\n");
    TButtonsParams params;
    params.LoadFromIni(file.Path(), "Main");
    ASSERT_EQ(params.Count(), 1);
    TButtonListItem item;
    ASSERT_TRUE(params.GetItem(0, item));
    EXPECT_EQ(item.Caption.size(), 255);
    EXPECT_EQ(item.Target.size(), 255);
    EXPECT_EQ(item.Params.size(), 255);
    EXPECT_FALSE(params.GetItem(1, item));
    EXPECT_EQ(params.Columns, 1);
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
}
