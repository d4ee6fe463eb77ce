#pragma once
// The visible states of the reduced main form (Terminal "ALT").
#include <QString>

enum TAltScreen : quint8 {
    asMainMenu = 0,
    asByAccount = 1,
    asSelectionList = 2,
    asBillAcceptor = 3,
    asSystemMenu = 4,
    asBillOptions = 5,
    asUpdate = 6,
    asRestorePassword = 7,
};
constexpr int AltScreenCount = 8;

/// "asMainMenu" and the like; "as<value>" for a value off the list.
QString AltScreenName(int screen);
