#include "UpdaterSettings.h"

#include "IniFile.h"

TUpdaterSettings TUpdaterSettings::Read(const TMemIniFile &ini)
{
    const QString section = QStringLiteral("Settings");
    TUpdaterSettings s;
    s.ResourceURL = ini.ReadString(section, QStringLiteral("ResourceURL"), QString());
    s.AutoRun = ini.ReadString(section, QStringLiteral("AutoRun"), QString());
    s.KillApp = ini.ReadString(section, QStringLiteral("KillApp"), QString());
    s.GameUpdateFromCache = ini.ReadBool(section, QStringLiteral("GameUpdateFromCache"), false);
    s.FileName = ini.ReadString(section, QStringLiteral("FileName"), QString());
    return s;
}
