#include "ServerCfg.h"

// Any address will do: the office always sets the configured one before the link connects.
QString ServerAddress = QStringLiteral("192.168.0.1");
int ServerPort = 5000;
QString ResourcePath = QStringLiteral("_lumivex/");
QString LauncherIniName = QStringLiteral("gamelauncher.ini");
QString GameIniName = QStringLiteral("game.ini");
