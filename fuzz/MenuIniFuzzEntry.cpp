/*
 * Parses one input as an INI file, then loads the buttons of both menu prefixes from it and reads
 * each item back, adding up sizes so the results are used.
 */
#include "MenuIniFuzzEntry.h"

#include "ButtonsParams.h"
#include "IniFile.h"

int FuzzMenuIni(const uint8_t *data, size_t size)
{
    const TMemIniFile ini =
        TMemIniFile::FromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const char *prefix : {"Main", "Supp"}) {
        // A fresh object per prefix keeps the first menu's buttons out of the second.
        TButtonsParams params;
        params.LoadFromIni(ini, QLatin1StringView(prefix));
        qsizetype sink = params.Columns;
        for (int i = 0; i < params.Count(); ++i) {
            TButtonListItem item;
            params.GetItem(i, item);
            sink += item.Caption.size() + item.Target.size() + item.Directory.size() + item.Arguments().size();
        }
        volatile qsizetype keep = sink;
        (void)keep;
    }
    return 0;
}
