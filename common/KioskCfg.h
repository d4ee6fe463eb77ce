#pragma once
// The kiosk program's settings: the INI file beside the executable, the
// option row of the local database and the values taken from the server's
// replies, gathered in one TKioskOptions that the office owns and the main
// forms read. Everything here is used from the main thread only.
//
// The record of the PIN payout orders (TLocalPinPayOutOrder) belongs in this
// unit too; it is added here with the local database's orders.
#include "Exceptions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TMemIniFile;

/// Receipt-printer settings: section Printer, and the receipt's header and
/// footer lines from sections PrintHeader and PrintFooter.
class TPrinterOptions {
public:
    bool Enabled = true;
    QString FontName = QStringLiteral("Arial");
    int FontSize = 10;
    int LeftOffset = 20;
    int TopOffset = 50;
    /// Every stored line of PrintHeader in file order ("name=value" or the bare line).
    QStringList Header;
    QStringList Footer;
    bool PrintOnBill = true;

    /// Reads every key (absent ones give their defaults) and rebuilds both lists.
    void Load(const TMemIniFile &ini);

    bool operator==(const TPrinterOptions &) const = default;
};

/// Every key of the kiosk's INI file; the program never writes the file.
/// Defaults are the member initialisers; Load reads the file again and
/// replaces every field, or raises ERangeError and changes nothing.
class TKioskIniOptions {
public:
    /// Stores the name and loads the file; a missing file gives every default.
    explicit TKioskIniOptions(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    /// Re-reads the whole file. A value that breaks its rule (a port out of its
    /// range among them) raises ERangeError naming the section, key, value and
    /// file; the options read before stay as they were.
    void Load();
    /// Device name of serial port N, honouring section Ports.
    QString PortName(int n) const;

    bool operator==(const TKioskIniOptions &) const = default;

    static constexpr int BillCountryCodeLength = 255;
    static constexpr int SMSCenterPhoneLength = 20;
    static constexpr int MaxNominals = 9;
    /// Server/port lies in 1 to this; BillCom and DispCom in 0 (none) to MaxSerialPort.
    static constexpr int MaxTcpPort = 65535;
    static constexpr int MaxSerialPort = 255;
    static inline const QString DefaultNominals = QStringLiteral("10, 50, 100, 500, 1000, 5000");

    // [Relay]
    bool RelayEnabled = false;
    QString RelayHost;
    QString RelayClient;
    // [Server]
    QString ServerIP = QStringLiteral("localhost");
    int Port = 5000;
    QString ServerResourcePath;
    // [Options]
    QString BillValidator = QStringLiteral("cashcode");
    int BillCom = 0;
    QString BillCountryCode; // at most BillCountryCodeLength characters
    QString DispenserName = QStringLiteral("Lcdm1000");
    int DispCom = 0;
    bool DispShortAnswer = false;
    QString Terminal;
    QString OpenWebPageOnGame;
    QString ForceMac;
    quint16 LogOutInterval = 1800; // seconds; 0 when disabled, else at least 30
    bool LogOutEnabled = true;
    int PayLimit = 10000;
    quint16 PayLimitInterval = 60;
    bool AllowUserPinCodes = false;
    bool PinCodeLoginAfterCreate = false;
    int PinPayOutPrintTime = 5;
    int RestartGameTime = -1;
    bool LockDispenserOnError = false;
    bool HidePinCode = false;
    // [Bill]
    bool EnableHandleCasseteOut = true;
    // [Dispenser]
    QList<int> Nominals{10, 50, 100, 500, 1000, 5000};
    bool TakeExitJam = true;
    // [AutoLogin]
    bool AutoLoginActive = false;
    QString AutoLoginName;
    QString AutoLoginPassword;
    // [View]
    QString HeaderImage;
    QString BodyImage;
    bool ShowKeyboard = true;
    int Width = 1280;
    int Height = 1024;
    // [Web]
    bool EditAddress = false;
    // [Printer], [PrintHeader], [PrintFooter]
    TPrinterOptions PrinterOptions;
    // [Reports]
    bool ReportStatusEnable = true;
    quint32 ReportStatusInterval = 300; // seconds, at least 60
    // [Alerts]
    quint32 AlertInterval = 300; // seconds; 0 means alerts off for its users
    QString AlertPhone;
    bool BillAlertEnable = true;
    quint16 BillAlertCount = 0;
    quint32 BillAlertSum = 0;
    bool DispAlertEnable = true;
    quint16 DispAlertCount = 0;
    quint32 DispAlertSum = 0;
    // [Office]
    bool MenuButtonVisible = true;
    bool BillButtonVisible = true;
    bool PayoutButtonVisible = true;
    bool StartGameButtonVisible = false;
    bool PinPayButtonVisible = false;
    bool PinPayButtonVisibleFromDisp = false;
    QString SMSCenterPhone; // at most SMSCenterPhoneLength characters
    QString SupportPhone;
    // [Ports]: "COM<n>" -> device path, as written in the file
    QMap<QString, QString> Ports;

private:
    struct Unloaded {};
    TKioskIniOptions(const QString &fileName, Unloaded) : m_fileName(fileName) {}
    void Read(const TMemIniFile &ini);

    QString m_fileName;
};

/// The option row of the local database; the database layer fills and saves
/// it and cuts longer texts to the field lengths.
struct TKioskDBOptions {
    static constexpr int VersionLength = 5;
    static constexpr int SystemLoginLength = 20;

    QString Version;
    QString SystemLogin;
    /// The stored hashed form, never the password itself.
    QString SystemPassword;
    qint32 BankLimitTresh = 0;
};

/// Values the office takes from the server's replies.
struct TKioskServerOptions {
    /// Kopecks: the server's bank balance less BankLimitTresh.
    qint64 BankLimit = 0;
    /// Price per minute of the browser screen; 0 is free.
    quint16 WebTariff = 0;
};

/// All settings of the kiosk program. Members are destroyed in reverse order:
/// IniOptions, ServerOptions, DBOptions.
class TKioskOptions {
public:
    /// Loads the INI file named like the executable with the extension ".ini".
    TKioskOptions();
    explicit TKioskOptions(const QString &iniFileName);
    TKioskOptions(const TKioskOptions &) = delete;
    TKioskOptions &operator=(const TKioskOptions &) = delete;

    TKioskDBOptions DBOptions;
    TKioskServerOptions ServerOptions;
    TKioskIniOptions IniOptions;
};
