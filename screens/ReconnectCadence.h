#pragma once
// The pace of the main forms' one-second reconnect tick, apart from any
// widget or office so it can be driven tick by tick: while the link is down
// a connection attempt every tenth tick with a countdown in the header, while
// the link is up and the terminal logged out a terminal login every
// fifteenth tick, and, while the terminal is logged in, the status reports,
// fill-level alerts and deferred commands at their intervals counted from the
// office's creation. The owner carries the step out.
#include <QString>

/// What the link looks like at a tick.
struct TLinkState {
    bool Connected = false;
    /// The terminal counts as logged in for the connection steps.
    bool LoggedIn = false;
    /// The terminal is logged in at the server (status reports and the like).
    bool TerminalAuthorized = false;
};

/// What one tick asks the owner to do, in this order: the header text, a
/// repaint, forget the failure text, connect or log the terminal in, go home;
/// then the reports.
struct TReconnectStep {
    bool SetHeader = false;
    QString Header;
    bool Repaint = false;
    bool ClearFailureText = false;
    bool Connect = false;
    bool AuthorizeTerminal = false;
    bool ReturnHome = false;
    bool SendDeviceStatus = false;
    bool SendFillAlerts = false;
    bool RunDeferredCommands = false;
};

class TReconnectCadence {
public:
    struct TConfig {
        bool ReportStatusEnable = true;
        /// Ticks between status reports; 0 sends none.
        quint32 ReportStatusInterval = 300;
        /// Ticks between fill-level alerts; 0 means alerts are off.
        quint32 AlertInterval = 300;
        bool RunDeferredCommands = true;
        /// Every fifth tick with the terminal logged in.
        static constexpr int DeferredEvery = 5;
        /// The header shows the last terminal-login failure while logged out;
        /// without it always the fixed text.
        bool ShowFailureText = true;
    };

    static constexpr int ConnectEvery = 10;
    static constexpr int LoginEvery = 15;
    static inline const QString NoLinkText = QStringLiteral("Отсутсвует связь с сервером. ");
    static inline const QString OutOfServiceText = QStringLiteral("Киоск временно не работает");

    TReconnectCadence() = default;
    explicit TReconnectCadence(const TConfig &config) : m_config(config) {}

    void SetConfig(const TConfig &config) { m_config = config; }
    const TConfig &Config() const { return m_config; }

    /// One tick. Paused (a screen during which the link is left alone): the
    /// header is emptied and only the report steps run.
    TReconnectStep Tick(bool paused, const TLinkState &link, const QString &failureText);

    /// The connection tick counter (moves except while paused).
    int Ticks() const { return m_ticks; }
    /// Ticks since the office exists: the base of the report cadence.
    quint32 TickCount() const { return m_tickCount; }
    bool Waiting() const { return m_waiting; }

private:
    QString LoggedOutHeader(const QString &failureText) const;

    TConfig m_config;
    int m_ticks = 0;
    bool m_waiting = false;
    quint32 m_tickCount = 0;
    int m_deferredCount = 0;
};
