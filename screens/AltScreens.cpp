#include "AltScreens.h"

QString AltScreenName(int screen)
{
    static const char *const names[AltScreenCount] = {
        "asMainMenu",   "asByAccount", "asSelectionList", "asBillAcceptor",
        "asSystemMenu", "asBillOptions", "asUpdate",      "asRestorePassword",
    };
    if (screen >= 0 && screen < AltScreenCount)
        return QString::fromLatin1(names[screen]);
    return QStringLiteral("as%1").arg(screen);
}
