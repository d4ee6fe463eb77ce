// Replays the updater.ini corpus through the fuzz entry (see CorpusReplay.h).
#include "CorpusReplay.h"
#include "UpdaterIniFuzzEntry.h"

namespace {

TSeeds Seeds()
{
    // missing-url leaves out ResourceURL and gives the cache flag as the word yes.
    // cache-flag-forms gives it as $FFFFFFFF, hexadecimal for 32 set bits, and writes section and
    // key names in lower case. empty is a file of no bytes.
    return {
        {"as-written",
         "[Settings]\r\nResourceURL=http://127.0.0.1:8080/_lumivex/\r\nKillApp=/opt/kiosk/tervane\r\n"
         "KillProcessID=4242\r\nAutoRun=/opt/kiosk/tervane\r\nFileName=tervane\r\nGameUpdateFromCache=1\r\n"},
        {"missing-url", "[Settings]\r\nFileName=tervane\r\nGameUpdateFromCache=yes\r\n"},
        {"empty", {}},
        {"cache-flag-forms", "[settings]\nresourceurl=http://h/\nfilename=f\ngameupdatefromcache=$FFFFFFFF\n"},
    };
}

bool MakeSeeds(const QString &folder) { return WriteSeeds(folder, Seeds()); }

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzUpdaterIni, MakeSeeds); }
