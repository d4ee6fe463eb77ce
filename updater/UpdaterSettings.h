#pragma once
// The updater's settings file "updater.ini", section Settings, as the kiosk
// program writes it before it hands over; read again at every cycle.
#include <QString>

class TMemIniFile;

struct TUpdaterSettings {
    /// Base of the server folders "autoupdate/" and "cache/".
    QString ResourceURL;
    /// Program started after a success; empty: nothing is started.
    QString AutoRun;
    /// Every process with this file name is ended first.
    QString KillApp;
    /// The file may be taken from the local cache folder.
    bool GameUpdateFromCache = false;
    /// The file checked and replaced, in the updater's folder.
    QString FileName;

    /// Texts as stored (absent: empty); GameUpdateFromCache an integer, absent or no number false.
    static TUpdaterSettings Read(const TMemIniFile &ini);
    /// Without a URL or a file there is nothing to bring up to date.
    bool Complete() const { return !ResourceURL.isEmpty() && !FileName.isEmpty(); }
};
