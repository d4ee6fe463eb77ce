#pragma once
// The visible states of the full main form and what it does after starting
// the game client.
#include <QString>

enum TMainScreen : quint8 {
    msHome = 0,
    msSuppMenu = 1,
    msAuthorize = 2,
    msRegister = 3,
    msRegisterLogin = 4,
    msRegisterPhone = 5,
    msRegisterPinCode = 6,
    msOffice = 7,
    msBillAcceptor = 8,
    msDispenser = 9,
    msSystemMenu = 10,
    msDispIncassation = 11,
    msWeb = 12,
    msLauncher = 13,
    msBillOptions = 14,
    msNone = 15,
    msRestorePassword = 16,
    msDirectBill = 17,
    msPinPayOutPhone = 18,
    msSetNominals = 19,
};
constexpr int MainScreenCount = 20;

/// "msHome" and the like; "ms<value>" for a value off the list.
QString MainScreenName(int screen);

enum TGameCommand : quint8 { gcWeb = 0, gcBill = 1, gcMenu = 2 };

/// "WEB", "BILL" or "MENU" in any case; anything else is gcWeb.
TGameCommand GameCommandOf(const QString &text);
