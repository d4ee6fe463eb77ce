// Replays the menu.ini corpus; its seeds are menus of every command and the
// odd values the reader must survive.
#include "CorpusReplay.h"
#include "MenuIniFuzzEntry.h"

namespace {

bool MakeSeeds(const QString &folder)
{
    // support-menu says Count=3 but has sections for buttons 1 and 3 only, so button 2 is a gap,
    // and it spells one section in lower case. odd-values puts the 32-bit limits 2147483647 and
    // -2147483648 in the count and the spacing, and adds button sections numbered 0, 01, -1, past
    // 32 bits or not at all; a reader that looped up to that Count would go round over two billion
    // times.
    const struct {
        const char *name;
        // Built from a C string, so the text ends at its first zero byte; a seed with zeros inside
        // would need an explicit length.
        QByteArray text;
    } seeds[] = {
        {"all-commands",
         "[MainTemplate]\r\nXOffset=-1\r\nYOffset=20\r\nColumns=3\r\nHorSpacing=300\r\nVertSpacing=-1\r\n"
         "[MainButtons]\r\nCount=10\r\nColor=$447A63\r\nBevel=1\r\nBevelColor=0xFFFFFF\r\nFontName=Arial\r\n"
         "FontSize=14\r\nFontColor=0\r\nWidth=257\r\nHeight=57\r\nImage=top.png\r\n"
         "[MainButton1]\r\nCaption=\xC8\xE3\xF0\xFB\r\nCommand=OpenUrl\r\nURL=https://example.test/\r\n"
         "[MainButton2]\r\nCommand=ExecFile\r\nFileName=C:\\Games\\run.exe\r\nParams=-a \"b c\"\r\n"
         "[MainButton3]\r\nCommand=RunGame\r\n[MainButton4]\r\nCommand=GoOffice\r\n"
         "[MainButton5]\r\nCommand=GoMainMenu\r\n[MainButton6]\r\nCommand=GoSuppMenu\r\n"
         "[MainButton7]\r\nCommand=NoService\r\nCaption=NOCAPTION\r\n[MainButton8]\r\nCommand=ReloadMenu\r\n"
         "[MainButton9]\r\nCommand=OpenNetStore\r\nURL=https://store.test/\r\n[MainButton10]\r\nCommand=none\r\n"},
        {"support-menu",
         "[SuppButtons]\r\nCount=3\r\n[suppbutton1]\r\ncaption=Help\r\n[SuppButton3]\r\nColor=x00FF00\r\n"},
        {"odd-values",
         "[MainTemplate]\r\nColumns=99999999\r\nXOffset=2147483647\r\nHorSpacing=-2147483648\r\n"
         "[MainButtons]\r\nCount=2147483647\r\nWidth=-5\r\nFontSize=$7FFFFFFF\r\n"
         "[MainButton2147483647]\r\n[MainButton0]\r\n[MainButton01]\r\n[MainButton-1]\r\n[MainButton]\r\n"
         "[MainButton99999999999]\r\nCaption\r\n=\r\n[\r\n]\r\n"},
        {"empty", ""},
    };
    // The first failed write ends the loop, and the seeds after it are not written.
    for (const auto &s : seeds)
        if (!WriteSeed(folder, QLatin1StringView(s.name), s.text))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return ReplayCorpusMain(argc, argv, FuzzMenuIni, MakeSeeds);
}
