#pragma once
// The whole kiosk on one desk with no hardware and no server: the test
// back-office server on 127.0.0.1 with a few player accounts, the simulated
// cash devices on pseudo-terminals, a small game page over HTTP, and a working
// folder with the kiosk's INI file, menu.ini and secrets file pointing at
// them, in which a copy of the real kiosk program is started. Everything runs
// on the thread that creates the bench, from its event loop.
#include "BenchDevices.h"
#include "LinkSecrets.h"
#include "TestPlayerBank.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TTestHttpServer;
class TTestOfficeServer;

struct TBenchSettings {
    /// The working folder: INI file, menu.ini, secrets, the kiosk's copy, its data and logs.
    QString Folder;
    /// One of BenchDeviceFlavours().
    QString Devices = QStringLiteral("cashcode");
    /// The kiosk executable copied into the folder and started there; empty: no kiosk is started.
    QString KioskProgram;
    /// The copy's file name; the INI file and the secrets file are named after it. A kiosk
    /// ends every other process of its own file name, so parallel benches take names of their own.
    QString KioskName = QStringLiteral("tervane");
    /// "NAME=value" entries added to the kiosk's environment (tests: its trace and probe).
    QStringList KioskEnvironment;
};

class TKioskBench : public QObject {
    Q_OBJECT
public:
    /// The terminal id the kiosk logs in with.
    static inline const QString kTerminalId = QStringLiteral("02-00-00-00-BE-01");

    explicit TKioskBench(TBenchSettings settings);
    ~TKioskBench() override;

    /// Puts up the peers and writes the kiosk's files; false with ErrorText() when a step failed.
    /// The kiosk itself starts with StartKiosk.
    bool Start();
    /// Ends the kiosk and whatever runs its copy, then the peers; Start may not be called again.
    void Stop();
    QString ErrorText() const { return m_error; }

    /// Everything a person needs to know about the bench, one fact a line.
    QStringList Summary() const;
    /// What the bench says as it goes (the kiosk's output and its end among it).
    std::function<void(const QString &line)> OnMessage;

    const TBenchSettings &Settings() const { return m_settings; }
    QString IniFile() const;
    QString MenuFile() const;
    QString SecretsFile() const;
    QString KioskPath() const;
    QString GamePage() const;
    /// Rounds played on the game page (its button tells the bench each one).
    int GameRounds() const;

    TTestOfficeServer &Server() { return *m_server; }
    TTestPlayerBank &Bank() { return *m_bank; }
    TBenchDevices &Devices() { return *m_devices; }
    /// Collection reports the server received (and acknowledged).
    int Collections() const { return m_collections; }

    // ---- the server link as the kiosk sees it
    void DropLink();
    void RestoreLink();
    bool LinkDropped() const;

    // ---- the kiosk program
    /// Starts the copy; false with the reason when it is running already or cannot start.
    bool StartKiosk(QString &error);
    /// Ends the kiosk: asked to end (or killed at once with Kill), then every
    /// process still running its copy, as one it restarted by itself.
    void StopKiosk(bool kill = false);
    bool KioskRunning() const;
    /// "running:<pid>", "ended:<exit code>", "killed", "not-started" or "off".
    QString KioskState() const;

    /// The players the bench server knows: login, password, balance and notes.
    static QList<TTestPlayerBank::Account> Accounts();
    /// An amount in kopecks as whole units and hundredths: 123456 -> "1234.56".
    static QString Money(qint64 kopecks);

private:
    void Say(const QString &line);
    bool WriteFiles();
    QString IniText() const;
    QString MenuText() const;
    void KioskOutput();
    void KioskFinished(int exitCode, QProcess::ExitStatus status);
    /// Lines of the kiosk's day log written since the kiosk was started.
    QStringList NewDayLogLines() const;
    void EndStrays();

    TBenchSettings m_settings;
    QString m_error;
    TLinkSecrets m_secrets;
    std::unique_ptr<TTestOfficeServer> m_server;
    std::unique_ptr<TTestPlayerBank> m_bank;
    std::unique_ptr<TTestHttpServer> m_http;
    std::unique_ptr<TBenchDevices> m_devices;
    std::unique_ptr<QProcess> m_kiosk;
    QByteArray m_kioskOutput;
    QElapsedTimer m_kioskClock;
    qint64 m_dayLogStart = 0;
    QString m_dayLogAtStart;
    bool m_kioskEnding = false;
    int m_collections = 0;
    bool m_started = false;
};
