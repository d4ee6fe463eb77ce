#include "KioskCfg.h"

#include "TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets its own instance and with it a fresh folder, so no file carries over from one
// test to the next.
class KioskCfg : public ::testing::Test {
protected:
    // Replaces the whole file and returns its path, so the call can stand directly in a
    // constructor's argument. The QFile is destroyed on return, which closes it and flushes the
    // text before the options object reads it.
    QString Write(const QString &text)
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(TextCodec::ToAnsi(text));
        return m_path;
    }

    // Must stay declared ahead of m_path, whose initializer uses it; members are initialized in
    // order of declaration. The folder is deleted along with the fixture.
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath("tervane.ini");
};

QString Join(const QList<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(u',');
}

} // namespace

TEST_F(KioskCfg, EmptyFileGivesEveryDefault)
{
    // The first pass reads an empty file, and the removal at the end of the body makes the second
    // pass run without one. Both must give the same values.
    for (const bool exists : {true, false}) {
        if (exists)
            Write("");
        const TKioskIniOptions o(m_path);
        EXPECT_EQ(o.FileName(), m_path);
        EXPECT_FALSE(o.RelayEnabled);
        EXPECT_EQ(o.RelayHost, "");
        EXPECT_EQ(o.RelayClient, "");
        EXPECT_EQ(o.ServerIP, "localhost");
        EXPECT_EQ(o.Port, 5000);
        EXPECT_EQ(o.ServerResourcePath, "");
        EXPECT_EQ(o.BillValidator, "cashcode");
        EXPECT_EQ(o.BillCom, 0);
        EXPECT_EQ(o.BillCountryCode, "");
        EXPECT_EQ(o.DispenserName, "Lcdm1000");
        EXPECT_EQ(o.DispCom, 0);
        EXPECT_FALSE(o.DispShortAnswer);
        EXPECT_EQ(o.Terminal, "");
        EXPECT_EQ(o.OpenWebPageOnGame, "");
        EXPECT_EQ(o.ForceMac, "");
        EXPECT_EQ(o.LogOutInterval, 1800);
        EXPECT_TRUE(o.LogOutEnabled);
        EXPECT_EQ(o.PayLimit, 10000);
        EXPECT_EQ(o.PayLimitInterval, 60);
        EXPECT_FALSE(o.AllowUserPinCodes);
        EXPECT_FALSE(o.PinCodeLoginAfterCreate);
        EXPECT_EQ(o.PinPayOutPrintTime, 5);
        EXPECT_EQ(o.RestartGameTime, -1);
        EXPECT_FALSE(o.LockDispenserOnError);
        EXPECT_FALSE(o.HidePinCode);
        EXPECT_TRUE(o.EnableHandleCasseteOut);
        EXPECT_EQ(o.Nominals, QList<int>({10, 50, 100, 500, 1000, 5000}));
        EXPECT_TRUE(o.TakeExitJam);
        EXPECT_FALSE(o.AutoLoginActive);
        EXPECT_EQ(o.AutoLoginName, "");
        EXPECT_EQ(o.AutoLoginPassword, "");
        EXPECT_EQ(o.HeaderImage, "");
        EXPECT_EQ(o.BodyImage, "");
        EXPECT_TRUE(o.ShowKeyboard);
        EXPECT_EQ(o.Width, 1280);
        EXPECT_EQ(o.Height, 1024);
        EXPECT_FALSE(o.EditAddress);
        const TPrinterOptions &p = o.PrinterOptions;
        EXPECT_TRUE(p.Enabled);
        EXPECT_EQ(p.FontName, "Arial");
        EXPECT_EQ(p.FontSize, 10);
        EXPECT_EQ(p.LeftOffset, 20);
        EXPECT_EQ(p.TopOffset, 50);
        EXPECT_TRUE(p.Header.isEmpty());
        EXPECT_TRUE(p.Footer.isEmpty());
        EXPECT_TRUE(p.PrintOnBill);
        EXPECT_TRUE(o.ReportStatusEnable);
        EXPECT_EQ(o.ReportStatusInterval, 300u);
        EXPECT_EQ(o.AlertInterval, 300u);
        EXPECT_EQ(o.AlertPhone, "");
        EXPECT_TRUE(o.BillAlertEnable);
        EXPECT_EQ(o.BillAlertCount, 0);
        EXPECT_EQ(o.BillAlertSum, 0u);
        EXPECT_TRUE(o.DispAlertEnable);
        EXPECT_EQ(o.DispAlertCount, 0);
        EXPECT_EQ(o.DispAlertSum, 0u);
        EXPECT_TRUE(o.MenuButtonVisible);
        EXPECT_TRUE(o.BillButtonVisible);
        EXPECT_TRUE(o.PayoutButtonVisible);
        EXPECT_FALSE(o.StartGameButtonVisible);
        EXPECT_FALSE(o.PinPayButtonVisible);
        EXPECT_FALSE(o.PinPayButtonVisibleFromDisp);
        EXPECT_EQ(o.SMSCenterPhone, "");
        EXPECT_EQ(o.SupportPhone, "");
        EXPECT_TRUE(o.Ports.isEmpty());
        // Needed for the second pass, which writes nothing and expects the path to be absent.
        QFile::remove(m_path);
    }
}

TEST_F(KioskCfg, ValuesFollowTheirRules)
{
    using Field = std::function<QString(const TKioskIniOptions &)>;
    const Field logOut = [](const auto &o) {
        return QString::number(o.LogOutInterval) + (o.LogOutEnabled ? " on" : " off");
    };
    const Field nominals = [](const auto &o) { return Join(o.Nominals); };
    const Field relay = [](const auto &o) { return QString(o.RelayEnabled ? "true" : "false"); };
    const Field printTime = [](const auto &o) { return QString::number(o.PinPayOutPrintTime); };
    struct Case { QString ini; Field field; QString expected; } cases[] = {
        {"[Options]\nLogOutInterval=0", logOut, "0 off"},
        {"[Options]\nLogOutInterval=10", logOut, "30 on"},
        {"[Options]\nLogOutInterval=65536", logOut, "0 off"},
        {"[Options]\nLogOutInterval=-1", logOut, "65535 on"},
        {"[options]\nlogoutinterval=$64", logOut, "100 on"},
        {"[Options]\nPayLimitInterval=65596", [](const auto &o) { return QString::number(o.PayLimitInterval); }, "60"},
        {"[Reports]\nReportStatusInterval=10", [](const auto &o) { return QString::number(o.ReportStatusInterval); }, "60"},
        {"[Alerts]\nAlertInterval=0", [](const auto &o) { return QString::number(o.AlertInterval); }, "0"},
        {"[Alerts]\nBillAlertCount=65535\nDispAlertSum=2147483647",
         [](const auto &o) { return QString("%1 %2").arg(o.BillAlertCount).arg(o.DispAlertSum); }, "65535 2147483647"},
        {"[Options]\nPinPayOutPrintTime=-3", printTime, "5"},
        {"[Options]\nPinPayOutPrintTime=0", printTime, "0"},
        {"[Dispenser]\nNominals=", nominals, "10,50,100,500,1000,5000"},
        {"[Dispenser]\nNominals= , ,  ,", nominals, ""},
        {"[Dispenser]\nNominals=1,2,3,4,5,6,7,8,9,10,11", nominals, "1,2,3,4,5,6,7,8,9"},
        {"[Dispenser]\nNominals=100,50,abc,5000", nominals, "100,50,5000"},
        {"[Dispenser]\nNominals=0, 10", nominals, "0,10"},
        {"[Dispenser]\nNominals=5,-5, 7 ,$10,+20,99999999999", nominals, "5,16,20"},
        {"[Relay]\nRelayEnabled=yes", relay, "false"},
        {"[Relay]\nRelayEnabled=2", relay, "true"},
        {"[Server]\nport=0x1388", [](const auto &o) { return QString::number(o.Port); }, "5000"},
        {"[Server]\nport=65535\n[Options]\nBillCom=255\nDispCom=0",
         [](const auto &o) { return QString("%1 %2 %3").arg(o.Port).arg(o.BillCom).arg(o.DispCom); }, "65535 255 0"},
        // No number at all is no value, as for every integer key.
        {"[Server]\nport=five", [](const auto &o) { return QString::number(o.Port); }, "5000"},
        {"[Server]\nServerIP=", [](const auto &o) { return o.ServerIP; }, ""},
        {"[Server]\nServerIP= 10.1.2.3 ", [](const auto &o) { return o.ServerIP; }, "10.1.2.3"},
        {"[Office]\nSMSCenterPhone=1234567890123456789012345", [](const auto &o) { return o.SMSCenterPhone; },
         "12345678901234567890"},
        {"[Options]\nBillCountryCode=" + QString(300, u'R'), [](const auto &o) { return QString::number(o.BillCountryCode.size()); },
         "255"},
        {"[Ports]\nCOM1=/dev/pts/7\ncom1=/dev/other\n[Options]\nBillCom=1\nDispCom=2",
         [](const auto &o) { return o.PortName(o.BillCom) + " " + o.PortName(o.DispCom); }, "/dev/pts/7 /dev/ttyS1"},
        {"[Printer]\nEnabled=0\nFontName=Courier New\nFontSize=$C\nLeftOffset=-4\nTopOffset=0\nPrintOnBill=0",
         [](const auto &o) {
             const TPrinterOptions &p = o.PrinterOptions;
             return QString("%1 %2 %3 %4 %5 %6").arg(p.Enabled).arg(p.FontName).arg(p.FontSize).arg(p.LeftOffset)
                 .arg(p.TopOffset).arg(p.PrintOnBill);
         },
         "0 Courier New 12 -4 0 0"},
        {"[PrintHeader]\n Shop = One \nWelcome\n[PrintFooter]\nBye",
         [](const auto &o) { return o.PrinterOptions.Header.join('|') + "/" + o.PrinterOptions.Footer.join('|'); },
         "Shop=One|Welcome/Bye"},
    };
    for (const auto &c : cases) {
        const TKioskIniOptions o(Write(c.ini));
        EXPECT_EQ(c.field(o), c.expected) << c.ini.toStdString();
    }
}

TEST_F(KioskCfg, OutOfRangeValueFailsNamingTheKey)
{
    struct Case { const char *ini; const char *name; } cases[] = {
        {"[Reports]\nReportStatusInterval=-5", "'Reports/ReportStatusInterval'"},
        {"[Alerts]\nAlertInterval=-1", "'Alerts/AlertInterval'"},
        {"[Alerts]\nBillAlertCount=70000", "'Alerts/BillAlertCount'"},
        {"[Alerts]\nBillAlertCount=-1", "'Alerts/BillAlertCount'"},
        {"[Alerts]\nBillAlertSum=-1", "'Alerts/BillAlertSum'"},
        {"[Alerts]\nDispAlertCount=0x10000", "'Alerts/DispAlertCount'"},
        {"[Alerts]\nDispAlertSum=$FFFFFFFF", "'Alerts/DispAlertSum'"},
        // A port out of range never becomes some other port.
        {"[Server]\nport=70000", "'Server/port' = '70000'"},
        {"[Server]\nport=-1", "'Server/port' = '-1'"},
        {"[Server]\nport=0", "'Server/port' = '0'"},
        {"[Server]\nport=99999999999", "'Server/port' = '99999999999'"},
        {"[Server]\nport=$10000", "'Server/port' = '$10000'"},
        {"[Options]\nBillCom=256", "'Options/BillCom' = '256'"},
        {"[Options]\nBillCom=-1", "'Options/BillCom' = '-1'"},
        {"[Options]\nDispCom=99999999999", "'Options/DispCom' = '99999999999'"},
    };
    for (const auto &c : cases) {
        Write(c.ini);
        try {
            TKioskOptions options(m_path);
            ADD_FAILURE() << "no error for " << c.ini;
        } catch (const ERangeError &e) {
            EXPECT_TRUE(e.Message().contains(c.name)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(m_path)) << e.Message().toStdString();
        }
    }
}

TEST_F(KioskCfg, SecondLoadReplacesEverything)
{
    TKioskIniOptions o(Write("[Server]\nServerIP=10.0.0.1\nport=6000\n[Dispenser]\nNominals=100\n"
                             "[PrintHeader]\nold one\nold two\n[Ports]\nCOM3=/dev/a\n[Alerts]\nAlertInterval=0"));
    ASSERT_EQ(o.ServerIP, "10.0.0.1");
    ASSERT_EQ(o.PrinterOptions.Header.size(), 2);

    // Leaves out most of the earlier keys and spells the section in another case. Keys that are
    // now absent must go back to their defaults, and the lists must be replaced, not extended.
    Write("[server]\nport=7000\n[PrintHeader]\nnew one\n[Options]\nTerminal=ALT");
    o.Load();
    const TKioskIniOptions fresh(m_path);
    // Comparing with an object that has loaded just this file catches leftovers in fields not
    // named below.
    EXPECT_EQ(o, fresh);
    EXPECT_EQ(o.ServerIP, "localhost");
    EXPECT_EQ(o.Port, 7000);
    EXPECT_EQ(o.Nominals, QList<int>({10, 50, 100, 500, 1000, 5000}));
    EXPECT_EQ(o.PrinterOptions.Header, QStringList({"new one"}));
    EXPECT_TRUE(o.Ports.isEmpty());
    EXPECT_EQ(o.AlertInterval, 300u);
    EXPECT_EQ(o.Terminal, "ALT");
}

TEST_F(KioskCfg, FailedLoadKeepsTheOldOptions)
{
    TKioskIniOptions o(Write("[Relay]\nRelayEnabled=1\n[PrintHeader]\nkept\n[Alerts]\nDispAlertSum=10"));
    const TKioskIniOptions before = o;

    // Keys before the bad one change too; none of it may be taken.
    Write("[Relay]\nRelayEnabled=0\n[Server]\nport=1\n[PrintHeader]\nother\n[Alerts]\nDispAlertSum=-1");
    EXPECT_THROW(o.Load(), ERangeError);
    EXPECT_EQ(o, before);
    EXPECT_TRUE(o.RelayEnabled);
    EXPECT_EQ(o.PrinterOptions.Header, QStringList({"kept"}));

    // A reload with a port out of range keeps the port the kiosk had.
    Write("[Server]\nServerIP=10.0.0.9\nport=99999999999");
    EXPECT_THROW(o.Load(), ERangeError);
    EXPECT_EQ(o, before);
    EXPECT_EQ(o.Port, 5000);
}

TEST_F(KioskCfg, OptionsReadTheIniBesideTheExecutable)
{
    // Without a path argument the name is built from the executable's folder, not from the working
    // directory. The server and database values checked here start out as zero or empty.
    const TKioskOptions options;
    EXPECT_EQ(options.IniOptions.FileName(), QCoreApplication::applicationDirPath() + "/test_common.ini");
    EXPECT_EQ(options.ServerOptions.BankLimit, 0);
    EXPECT_EQ(options.ServerOptions.WebTariff, 0);
    EXPECT_EQ(options.DBOptions.BankLimitTresh, 0);
    EXPECT_TRUE(options.DBOptions.SystemLogin.isEmpty());
}

TEST_F(KioskCfg, ByteOrderMarkHidesNoSection)
{
    // A file saved as "UTF-8 with BOM", the server section first.
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF[Server]\r\nServerIP=10.9.8.7\r\nport=6001\r\n[PrintHeader]\r\n"
               + QStringLiteral("Касса").toUtf8() + "\r\n");
    file.close();
    const TKioskIniOptions o(m_path);
    EXPECT_EQ(o.ServerIP, "10.9.8.7");
    EXPECT_EQ(o.Port, 6001);
    EXPECT_EQ(o.PrinterOptions.Header, QStringList({QStringLiteral("Касса")}));
}
