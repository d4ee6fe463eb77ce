// Replays the INI corpus through the fuzz entry (see CorpusReplay.h).
#include "CorpusReplay.h"
#include "IniFileFuzzEntry.h"

namespace {

TSeeds Seeds()
{
    // full-settings mixes plain values with odd ones: port is written as 0x1388, hexadecimal for
    // 5000, FontSize as $C, and PayLimitInterval is 65596, which is 60 past 65536. out-of-range
    // holds a port too big for 32 bits and a negative sum. cr-lines-and-comments ends its lines
    // with a bare CR, and ansi-text holds bytes that are not valid UTF-8.
    return {
        {"empty", {}},
        {"full-settings",
         "[Relay]\r\nRelayEnabled=0\r\nRelayHost=http://relay/\r\n[Server]\r\nServerIP=10.0.0.1\r\nport=0x1388\r\n"
         "resourcepath=/res/\r\n[Options]\r\nBillValidator=cashcode\r\nBillCom=3\r\nDispenser=lcdm2000\r\nDispCom=4\r\n"
         "Terminal=MAIN\r\nLogOutInterval=-1\r\nPayLimitInterval=65596\r\nPinPayOutPrintTime=-3\r\n[Dispenser]\r\n"
         "Nominals=100,50,abc,5000,-5,$10\r\n[Printer]\r\nFontSize=$C\r\n[PrintHeader]\r\nShop=No. 5\r\nplain line\r\n"
         "[Reports]\r\nReportStatusInterval=10\r\n[Alerts]\r\nBillAlertCount=65535\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n"},
        {"byte-order-mark", "\xEF\xBB\xBF[Server]\nServerIP=10.9.8.7\nport=6001\n"},
        {"out-of-range", "[Server]\nport=99999999999\n[Alerts]\nDispAlertSum=-1\n"},
        {"cr-lines-and-comments", "; c\r[ s ]\r k = v \r=x\r[S]\rk=other\r"},
        {"ansi-text", "[PrintHeader]\n\xCA\xE0\xF1\xF1\xE0=\xB9 1\n"},
    };
}

bool MakeSeeds(const QString &folder) { return WriteSeeds(folder, Seeds()); }

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzIniFile, MakeSeeds); }
