#include "KioskCfg.h"

#include "IniFile.h"
#include "MiscFunc.h"
#include "Platform.h"

namespace {

// These strings are built during static initialisation, so no other source file should load
// options from a static initialiser of its own: the names might not exist yet.
const QString kRelay = QStringLiteral("Relay");
const QString kServer = QStringLiteral("Server");
const QString kOptions = QStringLiteral("Options");
const QString kBill = QStringLiteral("Bill");
const QString kDispenser = QStringLiteral("Dispenser");
const QString kAutoLogin = QStringLiteral("AutoLogin");
const QString kView = QStringLiteral("View");
const QString kWeb = QStringLiteral("Web");
const QString kPrinter = QStringLiteral("Printer");
const QString kReports = QStringLiteral("Reports");
const QString kAlerts = QStringLiteral("Alerts");
const QString kOffice = QStringLiteral("Office");
const QString kPorts = QStringLiteral("Ports");

[[noreturn]] void RaiseOutOfRange(const TMemIniFile &ini, const QString &section, const QString &key, qint64 low,
                                   qint64 high)
{
    throw ERangeError(QStringLiteral("Ini value out of range: '%1/%2' = '%3' in %4 (allowed %5 to %6)")
                          .arg(section, key, ini.ReadString(section, key, QString()), ini.FileName())
                          .arg(low)
                          .arg(high));
}

/// An integer that must lie in [Low, High]; anything else stops the load.
qint64 ReadBounded(const TMemIniFile &ini, const QString &section, const QString &key, qint64 def,
                   qint64 low, qint64 high)
{
    const qint64 value = ini.ReadInteger(section, key, int(def));
    if (value < low || value > high)
        RaiseOutOfRange(ini, section, key, low, high);
    return value;
}

/// A port number. Unlike other integers, one too large for 32 bits is out of
/// range rather than absent: a port that silently became the default would
/// send the kiosk to the wrong place without a word.
int ReadPort(const TMemIniFile &ini, const QString &section, const QString &key, int def, int low, int high)
{
    if (TMemIniFile::IsOversizedInteger(ini.ReadString(section, key, QString())))
        RaiseOutOfRange(ini, section, key, low, high);
    return int(ReadBounded(ini, section, key, def, low, high));
}

quint32 ReadUnsigned32(const TMemIniFile &ini, const QString &section, const QString &key, quint32 def)
{
    // The integer conversion never yields more than 2^31 - 1, so only the sign can break the rule.
    return quint32(ReadBounded(ini, section, key, def, 0, 0xFFFFFFFFll));
}

quint16 ReadUnsigned16(const TMemIniFile &ini, const QString &section, const QString &key, quint16 def)
{
    // The bounds make the narrowing lossless: 65535 passes, and 65536 raises instead of turning
    // into 0.
    return quint16(ReadBounded(ini, section, key, def, 0, 0xFFFF));
}

/// Integer items of a comma list, in order: items that are no integer text or
/// are negative drop out, and only the first MaxItems stay.
QList<int> ParseNominals(const QString &text, int maxItems)
{
    QStringList items;
    SplitString(text, QStringLiteral(","), &items);
    QList<int> out;
    for (const QString &item : items) {
        // Uses the INI integer rules, so leading blanks and hexadecimal are accepted: "100,
        // $64,abc,-5" yields 100 and 100.
        const std::optional<int> n = TMemIniFile::StrToInt(item);
        if (n && *n >= 0)
            out << *n;
    }
    // Cut after the filtering, so dropped items do not use up places. The size test matters
    // because resize() would otherwise pad a short list with zeros.
    if (out.size() > maxItems)
        out.resize(maxItems);
    return out;
}

} // namespace

void TPrinterOptions::Load(const TMemIniFile &ini)
{
    // Defaults come from a fresh object and not from the current members, so a key missing from
    // the file resets its option even when Load runs on a filled object.
    const TPrinterOptions d;
    // Any integer but 0 switches the option on; a word such as "yes" is no integer and keeps the
    // default.
    Enabled = ini.ReadBool(kPrinter, QStringLiteral("Enabled"), d.Enabled);
    FontName = ini.ReadString(kPrinter, QStringLiteral("FontName"), d.FontName);
    FontSize = ini.ReadInteger(kPrinter, QStringLiteral("FontSize"), d.FontSize);
    LeftOffset = ini.ReadInteger(kPrinter, QStringLiteral("LeftOffset"), d.LeftOffset);
    TopOffset = ini.ReadInteger(kPrinter, QStringLiteral("TopOffset"), d.TopOffset);
    // The whole section is taken as lines of text. The parser has already dropped blank lines and
    // those starting with ";", and "Total = 5" arrives as "Total=5".
    Header = ini.ReadSectionValues(QStringLiteral("PrintHeader"));
    Footer = ini.ReadSectionValues(QStringLiteral("PrintFooter"));
    PrintOnBill = ini.ReadBool(kPrinter, QStringLiteral("PrintOnBill"), d.PrintOnBill);
}

TKioskIniOptions::TKioskIniOptions(const QString &fileName) : m_fileName(fileName)
{
    // An ERangeError from the load leaves the constructor, so no object with half-read options
    // comes into being.
    Load();
}

void TKioskIniOptions::Load()
{
    // Read into fresh defaults and take the result only when every rule held,
    // so a bad value never leaves the options half old and half new.
    TKioskIniOptions next(m_fileName, Unloaded{});
    // The new object was given the same file name, so the name survives the move and Load can be
    // called again. The public constructor could not be used for it, as that calls Load itself and
    // would recurse without end.
    next.Read(TMemIniFile(m_fileName));
    *this = std::move(next);
}

QString TKioskIniOptions::PortName(int n) const
{
    return platform::SerialPortName(n, Ports);
}

void TKioskIniOptions::Read(const TMemIniFile &ini)
{
    // Keys in file-table order, each defaulting to the fresh object's initial value;
    // the order decides which bad value is reported first.
    RelayEnabled = ini.ReadBool(kRelay, QStringLiteral("RelayEnabled"), RelayEnabled);
    RelayHost = ini.ReadString(kRelay, QStringLiteral("RelayHost"), RelayHost);
    RelayClient = ini.ReadString(kRelay, QStringLiteral("RelayClient"), RelayClient);

    ServerIP = ini.ReadString(kServer, QStringLiteral("ServerIP"), ServerIP);
    Port = ReadPort(ini, kServer, QStringLiteral("port"), Port, 1, MaxTcpPort);
    ServerResourcePath = ini.ReadString(kServer, QStringLiteral("resourcepath"), ServerResourcePath);

    BillValidator = ini.ReadString(kOptions, QStringLiteral("BillValidator"), BillValidator);
    BillCom = ReadPort(ini, kOptions, QStringLiteral("BillCom"), BillCom, 0, MaxSerialPort);
    BillCountryCode = ini.ReadString(kOptions, QStringLiteral("BillCountryCode"), BillCountryCode)
                          .left(BillCountryCodeLength);
    DispenserName = ini.ReadString(kOptions, QStringLiteral("Dispenser"), DispenserName);
    DispCom = ReadPort(ini, kOptions, QStringLiteral("DispCom"), DispCom, 0, MaxSerialPort);
    DispShortAnswer = ini.ReadBool(kOptions, QStringLiteral("DispShortAnswer"), DispShortAnswer);
    Terminal = ini.ReadString(kOptions, QStringLiteral("Terminal"), Terminal);
    OpenWebPageOnGame = ini.ReadString(kOptions, QStringLiteral("OpenWebPageOnGame"), OpenWebPageOnGame);
    ForceMac = ini.ReadString(kOptions, QStringLiteral("ForceMac"), ForceMac);
    // Only the low 16 bits count: 65536 turns the log-out off, -1 gives 65535 seconds.
    LogOutInterval = quint16(ini.ReadInteger(kOptions, QStringLiteral("LogOutInterval"), LogOutInterval));
    LogOutEnabled = LogOutInterval != 0;
    if (LogOutEnabled && LogOutInterval < 30)
        LogOutInterval = 30;
    PayLimit = ini.ReadInteger(kOptions, QStringLiteral("PayLimit"), PayLimit);
    PayLimitInterval = quint16(ini.ReadInteger(kOptions, QStringLiteral("PayLimitInterval"), PayLimitInterval));
    AllowUserPinCodes = ini.ReadBool(kOptions, QStringLiteral("AllowUserPinCodes"), AllowUserPinCodes);
    PinCodeLoginAfterCreate =
        ini.ReadBool(kOptions, QStringLiteral("PinCodeLoginAfterCreate"), PinCodeLoginAfterCreate);
    PinPayOutPrintTime = ini.ReadInteger(kOptions, QStringLiteral("PinPayOutPrintTime"), PinPayOutPrintTime);
    if (PinPayOutPrintTime < 0)
        PinPayOutPrintTime = 5;
    RestartGameTime = ini.ReadInteger(kOptions, QStringLiteral("RestartGameTime"), RestartGameTime);
    LockDispenserOnError = ini.ReadBool(kOptions, QStringLiteral("LockDispenserOnError"), LockDispenserOnError);
    HidePinCode = ini.ReadBool(kOptions, QStringLiteral("HidePinCode"), HidePinCode);

    EnableHandleCasseteOut = ini.ReadBool(kBill, QStringLiteral("EnableHandleCasseteOut"), EnableHandleCasseteOut);

    QString nominals = ini.ReadString(kDispenser, QStringLiteral("Nominals"), DefaultNominals);
    if (nominals.isEmpty())
        nominals = DefaultNominals;
    Nominals = ParseNominals(nominals, MaxNominals);
    TakeExitJam = ini.ReadBool(kDispenser, QStringLiteral("TakeExitJam"), TakeExitJam);

    AutoLoginActive = ini.ReadBool(kAutoLogin, QStringLiteral("Active"), AutoLoginActive);
    AutoLoginName = ini.ReadString(kAutoLogin, QStringLiteral("Login"), AutoLoginName);
    AutoLoginPassword = ini.ReadString(kAutoLogin, QStringLiteral("Password"), AutoLoginPassword);

    HeaderImage = ini.ReadString(kView, QStringLiteral("HeaderImage"), HeaderImage);
    BodyImage = ini.ReadString(kView, QStringLiteral("BodyImage"), BodyImage);
    ShowKeyboard = ini.ReadBool(kView, QStringLiteral("ShowKeyboard"), ShowKeyboard);
    Width = ini.ReadInteger(kView, QStringLiteral("Width"), Width);
    Height = ini.ReadInteger(kView, QStringLiteral("Height"), Height);

    EditAddress = ini.ReadBool(kWeb, QStringLiteral("EditAddress"), EditAddress);

    PrinterOptions.Load(ini);

    ReportStatusEnable = ini.ReadBool(kReports, QStringLiteral("ReportStatusEnable"), ReportStatusEnable);
    ReportStatusInterval = ReadUnsigned32(ini, kReports, QStringLiteral("ReportStatusInterval"), ReportStatusInterval);
    if (ReportStatusInterval < 60)
        ReportStatusInterval = 60;

    AlertInterval = ReadUnsigned32(ini, kAlerts, QStringLiteral("AlertInterval"), AlertInterval);
    AlertPhone = ini.ReadString(kAlerts, QStringLiteral("AlertPhone"), AlertPhone);
    BillAlertEnable = ini.ReadBool(kAlerts, QStringLiteral("BillAlertEnable"), BillAlertEnable);
    BillAlertCount = ReadUnsigned16(ini, kAlerts, QStringLiteral("BillAlertCount"), BillAlertCount);
    BillAlertSum = ReadUnsigned32(ini, kAlerts, QStringLiteral("BillAlertSum"), BillAlertSum);
    DispAlertEnable = ini.ReadBool(kAlerts, QStringLiteral("DispAlertEnable"), DispAlertEnable);
    DispAlertCount = ReadUnsigned16(ini, kAlerts, QStringLiteral("DispAlertCount"), DispAlertCount);
    DispAlertSum = ReadUnsigned32(ini, kAlerts, QStringLiteral("DispAlertSum"), DispAlertSum);

    MenuButtonVisible = ini.ReadBool(kOffice, QStringLiteral("MenuButtonVisible"), MenuButtonVisible);
    BillButtonVisible = ini.ReadBool(kOffice, QStringLiteral("BillButtonVisible"), BillButtonVisible);
    PayoutButtonVisible = ini.ReadBool(kOffice, QStringLiteral("PayoutButtonVisible"), PayoutButtonVisible);
    StartGameButtonVisible =
        ini.ReadBool(kOffice, QStringLiteral("StartGameButtonVisible"), StartGameButtonVisible);
    PinPayButtonVisible = ini.ReadBool(kOffice, QStringLiteral("PinPayButtonVisible"), PinPayButtonVisible);
    PinPayButtonVisibleFromDisp =
        ini.ReadBool(kOffice, QStringLiteral("PinPayButtonVisibleFromDisp"), PinPayButtonVisibleFromDisp);
    SMSCenterPhone = ini.ReadString(kOffice, QStringLiteral("SMSCenterPhone"), SMSCenterPhone)
                         .left(SMSCenterPhoneLength);
    SupportPhone = ini.ReadString(kOffice, QStringLiteral("SupportPhone"), SupportPhone);

    Ports.clear();
    for (const QString &key : ini.ReadSection(kPorts)) {
        // The first of keys differing only in case wins, as every other lookup does.
        bool seen = false;
        for (auto it = Ports.cbegin(); it != Ports.cend() && !seen; ++it)
            seen = it.key().compare(key, Qt::CaseInsensitive) == 0;
        if (!seen)
            Ports.insert(key, ini.ReadString(kPorts, key, QString()));
    }
}

// Derives the INI path from the path of the running executable and the suffix ".ini", not from the
// current folder, then delegates to the constructor below.
TKioskOptions::TKioskOptions()
    : TKioskOptions(platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini")))
{
}

// The file is read right here, so the options are ready once this returns, and an ERangeError
// passes through to whoever creates the object. A missing file raises nothing and leaves the
// defaults.
TKioskOptions::TKioskOptions(const QString &iniFileName) : IniOptions(iniFileName) {}
