/*
 * Runs the steps that have to come before the event loop, in a fixed order: device registration,
 * change of folder, time-zone bias, ending of other instances, the wait switch, then language and
 * currency. A failed change of folder stops the sequence and makes the result false, on which the
 * program exits.
 */
#include "StartUp.h"

#include "DeviceFactory.h"
#include "ErrorHandling.h"
#include "IniFile.h"
#include "Localize.h"
#include "MiscFunc.h"
#include "Platform.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace StartUp {

bool EnterAppFolder() { return QDir::setCurrent(platform::AppDir()); }

void SetUpLocalization(const QString &iniFileName)
{
    const TMemIniFile ini(iniFileName);
    const QString lang = ini.ReadString(QStringLiteral("Localization"), QStringLiteral("Lang"), QString());
    if (!lang.isEmpty())
        Localizer().SetLanguage(lang);
    else
        Localizer().SetLanguageBySystem(platform::Platform().SystemLanguageIsRussian());
    const QString currency = ini.ReadString(QStringLiteral("Localization"), QStringLiteral("currency"), QString());
    Localizer().SetCurrency(currency.isEmpty() ? platform::Platform().CurrencySymbol() : currency);
}

bool Run(const QStringList &args)
{
    // What the drivers' unit initialisations did: every device class known by name.
    RegisterDeviceDrivers();
    if (!EnterAppFolder()) {
        // The day log is opened later, by the selector form, so this message goes to the error
        // output.
        std::fprintf(stderr, "I/O error: cannot enter the program folder %s\n", qPrintable(platform::AppDir()));
        return false;
    }
    Localizer().TimeZoneBias = platform::Platform().TimeZoneBias();
    // A new instance always replaces the running one.
    KillProcessByName(QFileInfo(platform::OwnExecutablePath()).fileName());
    HandleWaitSwitch(args);
    SetUpLocalization(platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini")));
    return true;
}

} // namespace StartUp
