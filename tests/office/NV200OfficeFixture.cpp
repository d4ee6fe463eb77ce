/*
 * Prepares an office whose validator and dispenser are one simulated device. SetUp replaces the
 * INI file after the base fixture has run, and a test then calls BringUpNV200 itself once its
 * notes and answers are in place. That starts the office, sets the value slots, connects, and
 * waits first for the login and options, then for the device.
 */
#include "NV200OfficeFixture.h"

#include "EventWait.h"
#include "NV200ValidatorAdapter.h"
#include "TextCodec.h"

#include <QFile>

void NV200OfficeTest::SetUp()
{
    PayoutTest::SetUp();
    ASSERT_TRUE(nv.IsOpen());
    WriteNV200Ini();
}

void NV200OfficeTest::TearDown()
{
    if (HasFailure() && qEnvironmentVariableIsSet("TERVANE_SHOW_LOG"))
        for (const QString &line : LogLines())
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    PayoutTest::TearDown();
}

void NV200OfficeTest::WriteNV200Ini()
{
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Each arg call fills every place of its number, so port 5 gives BillCom=5, DispCom=5 and
    // COM5, and both roles share one line.
    const QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                        "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=NV200\r\n"
                                        "BillCom=%3\r\nDispenser=SmartPayout\r\nDispCom=%3\r\n"
                                        "[Office]\r\nSMSCenterPhone=+70000000001\r\n"
                                        "[Ports]\r\nCOM%3=%4\r\n")
                             .arg(server.Port())
                             .arg(kTerminal)
                             .arg(kNV200Port)
                             .arg(nv.PortName());
    ini.write(TextCodec::ToAnsi(text));
}

void NV200OfficeTest::BringUpNV200()
{
    StartOffice();
    ASSERT_TRUE(office->BillAcceptor());
    ASSERT_TRUE(office->Dispenser());
    // Before INIT has run: a slot's value changed while it holds notes would empty it.
    SetUpCassettes();
    WatchPayouts();
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 8000))
        << "status " << office->Status();
    auto *nv200 = dynamic_cast<TNV200ValidatorAdapter *>(office->BillAcceptor());
    ASSERT_TRUE(nv200);
    // Idle status does not cover the device, which must also have no command running.
    ASSERT_TRUE(WaitUntil([&] { return nv200->Ready() && nv200->Device->Running() == 0; }, 20000));
}

void NV200OfficeTest::SetUpCassettes()
{
    office->Dispenser()->SetCassetteWithMax(0, 100, 0, 40);
    office->Dispenser()->SetCassetteWithMax(1, 500, 0, 40);
}
