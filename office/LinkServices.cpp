/*
 * Connects the server link to the localizer, the platform layer, the hardware readers and the day
 * log. Each member is a lambda that looks its source up when called, so a later change of language
 * or log takes effect without wiring again.
 */
#include "LinkServices.h"

#include "ErrorHandling.h"
#include "IOConstants.h"
#include "Localize.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "ServerCfg.h"
#include "TextCodec.h"
#include "hwid_impl.h"
#include "macunit.h"

#include <QSysInfo>

TLinkServices TLinkServices::Defaults()
{
    TLinkServices s;
    s.LanguageId = [] { return int(Localizer().GetLanguageId()); };
    s.CurrencyText = [] { return Localizer().Currency(); };
    s.LostConnectionText = [] { return Localizer().SharedSection().LostConnection(); };
    s.IntermediateServerErrorText = [] { return Localizer().SharedSection().IntermediateServerError(); };
    // The text is passed in as a copy that GetResultText may overwrite; if it leaves it alone, the
    // caller's text comes back.
    s.ResultText = [](quint16 code, quint8 clientKind, const QString &text) {
        QString out = text;
        GetResultText(code, clientKind, Localizer(), out);
        return out;
    };
    // A negative bias keeps its bit pattern: -180 is stored as 4294967116.
    s.SetServerBias = [](qint32 bias) { Localizer().ServerBias = uint32_t(bias); };
    s.SetResourcePath = [](const QString &url) { ResourcePath = url; };
    s.TimeZoneBias = [] { return platform::Platform().TimeZoneBias(); };
    s.ComputerName = [] { return QSysInfo::machineHostName(); };
    s.FirstMac = [] { return GetMACAddress(0); };
    s.VolumeSerial = [] { return GetVolumeSerial(QStringLiteral("C")); };
    s.DiskSerial = [] {
        tresults_array_dv drives;
        if (!ReadPhysicalDrives(drives) || drives.isEmpty())
            return QByteArray();
        return TextCodec::ToAnsi(drives.first().SerialNumber.left(32));
    };
    // value(0) yields an empty string for an empty list, so no separate check is needed.
    s.MediaSerial = [] { return TextCodec::ToAnsi(platform::Platform().MediaSerials().value(0).left(32)); };
    s.Log = [](const QString &line) {
        if (FileLog)
            FileLog->Post(line);
    };
    return s;
}
