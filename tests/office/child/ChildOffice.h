#pragma once
// What the helper processes of the crash tests put around their office: the
// fake platform and the day log in the test's folder, the device drivers, and
// the office's files in that folder.
#include "DeviceFactory.h"
#include "ErrorHandling.h"
#include "FakePlatform.h"
#include "KioskOffice.h"

#include <QDir>

struct TChildOfficeSetting {
    explicit TChildOfficeSetting(const QString &folder) : Log(QDir(folder).filePath(QStringLiteral("child.log")))
    {
        Platform.specialFolders[int(platform::SpecialFolder::LocalAppData)] = folder;
        Platform.macs = {QStringLiteral("00-11-22-33-44-55")};
        Platform.currentExecutable = QDir(folder).filePath(QStringLiteral("tervane"));
        platform::SetPlatform(&Platform);
        FileLog = &Log;
        RegisterDeviceDrivers();
        Place.IniFile = QDir(folder).filePath(QStringLiteral("tervane.ini"));
        Place.DataBaseDir = folder;
        Place.SecretsFile = QDir(folder).filePath(QStringLiteral("tervane.keys"));
    }
    ~TChildOfficeSetting()
    {
        FileLog = nullptr;
        platform::SetPlatform(nullptr);
    }
    TChildOfficeSetting(const TChildOfficeSetting &) = delete;
    TChildOfficeSetting &operator=(const TChildOfficeSetting &) = delete;

    platform::FakePlatform Platform;
    TFileLog Log;
    TKioskOfficePlace Place;
};
