/*
 * Parses one input as INI text, builds the updater settings from it and uses their sizes and
 * flags, so that a bad read shows under the sanitizers.
 */
#include "UpdaterIniFuzzEntry.h"

#include "IniFile.h"
#include "UpdaterSettings.h"

int FuzzUpdaterIni(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TUpdaterSettings s = TUpdaterSettings::Read(TMemIniFile::FromBytes(bytes));
    volatile qsizetype sink = s.ResourceURL.size() + s.AutoRun.size() + s.KillApp.size() + s.FileName.size() +
                              (s.GameUpdateFromCache ? 1 : 0) + (s.Complete() ? 1 : 0);
    (void)sink;
    return 0;
}
