// Replays the server file list corpus through the fuzz entry (see CorpusReplay.h).
#include "CorpusReplay.h"
#include "FileListFuzzEntry.h"

namespace {

TSeeds Seeds()
{
    // Each entry is a seed name and its raw file bytes. Between them they vary CRLF and bare LF
    // line ends, the letter case of the section name and of the digests, and entries with an empty
    // name or an empty value.
    return {
        {"two-files",
         "[hash]\r\ntervane=900150983CD24FB0D6963F7D28E17F72\r\nGame.exe=d41d8cd98f00b204e9800998ecf8427e\r\n"
         "[Games]\r\nCount=1\r\n"},
        {"names-outside-the-folder", "[hash]\n../evil=00\nsub/evil=00\nc:evil=00\n.=00\n..=00\ngood=00\n"},
        {"empty-entries", "[HASH]\n=\nname=\n  spaced  =  AB  \n"},
        {"byte-order-mark", "\xEF\xBB\xBF[hash]\ntervane=00\n"},
        {"no-hash-section", "[other]\nx=1\n"},
    };
}

bool MakeSeeds(const QString &folder) { return WriteSeeds(folder, Seeds()); }

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzFileList, MakeSeeds); }
