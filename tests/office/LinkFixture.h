/*
 * Runs a real TIOManager against a TTestOfficeServer, so tests exercise actual network traffic
 * while every outside input stays fixed. SetUp fills the fake platform, starts the server and only
 * then builds the link from the server's secrets; a test goes on with Establish and, where it
 * needs a session, Login. The link's callbacks append to log and events and count disconnects, and
 * WaitEvent polls those events. The link reads its time from the now field, so time stands still
 * until a test changes it.
 */
#pragma once
// A link wired to the test back-office server, with its clock, log, identity,
// registry and token folder under the test's control.
#include "IOManage.h"
#include "FakePlatform.h"
#include "TestOfficeServer.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct Event {
    quint8 code;
    quint8 success;
    QString text;
};

class LinkTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::FakePlatform plat;
    TTestOfficeServer server;
    qint64 now = 10'000'000;
    QStringList log;
    QList<Event> events;
    int disconnects = 0;
    std::unique_ptr<TIOManager> link;

    void SetUp() override
    {
        plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
        plat.timeZoneBias = -180;
        plat.macs = {QStringLiteral("00-11-22-33-44-55")};
        plat.volumeSerial = 0xA1B2C3D4u;
        plat.mediaSerials = {QStringLiteral("  WD-123456")};
        QByteArray identify(512, '\0');
        const QByteArray serial = QByteArray("WD-123456").leftJustified(20, ' ');
        for (int i = 0; i < 20; i += 2) { // ATA text: two characters per word, first in the high byte
            // With i = 0 the 'D' of "WD" lands in byte 20 and the 'W' in byte 21. The padding to
            // 20 characters keeps serial[i + 1] in range up to i = 18.
            identify[20 + i] = serial[i + 1];
            identify[20 + i + 1] = serial[i];
        }
        plat.drives = {{0, identify}};
        platform::SetPlatform(&plat);
        // A fatal failure here makes gtest skip the test body but still run TearDown, which copes
        // with a link that was never built.
        ASSERT_TRUE(server.Listen());
        TLinkServices s = TLinkServices::Defaults();
        s.Log = [this](const QString &l) { log.append(l); };
        s.LanguageId = [] { return 0x19; };
        s.CurrencyText = [] { return QStringLiteral("RUB"); };
        s.ComputerName = [] { return QStringLiteral("KIOSK-7"); };
        s.ResultText = [](quint16 code, quint8 kind, const QString &) {
            return QStringLiteral("result %1 kind %2").arg(code).arg(kind);
        };
        link = std::make_unique<TIOManager>(server.Secrets(), s);
        link->SetClock([this] { return now; });
        link->OnServerEvent = [this](quint8 c, quint8 ok, const QString &t) { events.append({c, ok, t}); };
        link->OnDisconnect = [this](TIOManager *) { ++disconnects; };
    }

    void TearDown() override
    {
        // The link goes first, while the platform and the lists its callbacks write to still
        // exist.
        link.reset();
        platform::SetPlatform(nullptr);
    }

    void ConnectLink() { link->Connect("127.0.0.1", server.Port(), 5, 0, "1.0.3.7"); }

    // Looks through everything recorded so far, so an event that came before the call also counts.
    bool WaitEvent(quint8 code, int timeoutMs = 5000)
    {
        return TTestOfficeServer::WaitFor(
            [&] {
                for (const Event &e : events)
                    if (e.code == code)
                        return true;
                return false;
            },
            timeoutMs);
    }

    /// Connect, hello accepted, session key installed.
    void Establish()
    {
        ConnectLink();
        ASSERT_TRUE(WaitEvent(28));
        ASSERT_TRUE(link->Connected());
        // Event 28 shows only the link's side; the type 14 packet has to reach the server as well
        // before a test may rely on the session.
        ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return !server.OfType(14).isEmpty(); }));
    }

    void Login()
    {
        // Without the clear, an event 0 from an earlier step would satisfy the wait at once.
        events.clear();
        link->TerminalLogin("00-11-22-33-44-55", "", 1234, 5678, 5);
        ASSERT_TRUE(WaitEvent(0));
    }
};
