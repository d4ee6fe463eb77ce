#include "MainScreens.h"

QString MainScreenName(int screen)
{
    static const char *const names[MainScreenCount] = {
        "msHome",        "msSuppMenu",     "msAuthorize",       "msRegister",    "msRegisterLogin",
        "msRegisterPhone", "msRegisterPinCode", "msOffice",       "msBillAcceptor", "msDispenser",
        "msSystemMenu",  "msDispIncassation", "msWeb",          "msLauncher",    "msBillOptions",
        "msNone",        "msRestorePassword", "msDirectBill",   "msPinPayOutPhone", "msSetNominals",
    };
    if (screen >= 0 && screen < MainScreenCount)
        return QString::fromLatin1(names[screen]);
    return QStringLiteral("ms%1").arg(screen);
}

TGameCommand GameCommandOf(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("BILL"))
        return gcBill;
    if (upper == QLatin1String("MENU"))
        return gcMenu;
    return gcWeb;
}
