#pragma once
// Process-wide server defaults. The office replaces ServerAddress and
// ServerPort with the INI values when it is created; the relay answer
// replaces ResourcePath. They live for the whole run and are used from the
// main thread only.
//
// The record types of the server's replies (TUserInfoReply and the others)
// belong in this unit too; they are added here with the player and money
// packets.
#include <QString>

extern QString ServerAddress;
extern int ServerPort;
extern QString ResourcePath;
/// File name of the server file list.
extern QString LauncherIniName;
/// File name of the game settings.
extern QString GameIniName;
