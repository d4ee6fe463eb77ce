#include "LinkServices.h"

#include "ErrorHandling.h"
#include "Platform.h"

#include <QSysInfo>

namespace {

// ATA IDENTIFY words 10 to 19 hold the serial, two characters per word, high byte first.
QByteArray IdentifySerial(bool trimmed)
{
    try {
        const auto drives = platform::Platform().IdentifyDrives();
        for (const auto &d : drives) {
            if (d.identify.size() < 40)
                continue;
            QByteArray s;
            for (int w = 10; w < 20; ++w) {
                s.append(d.identify[2 * w + 1]);
                s.append(d.identify[2 * w]);
            }
            while (!s.isEmpty() && s.endsWith('\0'))
                s.chop(1);
            return trimmed ? s.trimmed() : s;
        }
    } catch (const std::exception &) {
    }
    return {};
}

} // namespace

TLinkServices TLinkServices::Defaults()
{
    TLinkServices s;
    const bool russian = [] {
        try {
            return platform::Platform().SystemLanguageIsRussian();
        } catch (const std::exception &) {
            return true;
        }
    }();
    s.LanguageId = [russian] { return russian ? 0x19 : 0x09; };
    s.CurrencyText = [] { return QStringLiteral("руб."); };
    s.LostConnectionText = [russian] {
        return russian ? QStringLiteral("Потеряна связь с сервером") : QStringLiteral("Lost connection with server");
    };
    s.IntermediateServerErrorText = [russian] {
        return russian ? QStringLiteral("Ошибка подключения к промежуточному серверу")
                       : QStringLiteral("Error connecting to an intermediate server");
    };
    s.ResultText = [](quint16, quint8, const QString &text) { return text; };
    s.SetServerBias = [](qint32) {};
    s.SetResourcePath = [](const QString &) {};
    s.TimeZoneBias = [] { return platform::Platform().TimeZoneBias(); };
    s.ComputerName = [] { return QSysInfo::machineHostName(); };
    s.FirstMac = [] {
        const QStringList macs = platform::Platform().MacAddresses();
        return macs.isEmpty() ? QStringLiteral("mac not found") : macs.first();
    };
    s.VolumeSerial = [] { return platform::Platform().VolumeSerial(QStringLiteral("C")); };
    s.DiskSerial = [] { return IdentifySerial(true); };
    s.MediaSerial = [] { return IdentifySerial(false); };
    s.Log = [](const QString &line) {
        if (FileLog)
            FileLog->Post(line);
    };
    return s;
}
