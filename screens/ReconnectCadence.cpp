#include "ReconnectCadence.h"

TReconnectStep TReconnectCadence::Tick(bool paused, const TLinkState &link, const QString &failureText)
{
    TReconnectStep step;
    if (paused) {
        step.SetHeader = true;
    } else {
        ++m_ticks;
        if (m_waiting) {
            if (!link.Connected) {
                m_waiting = m_ticks % ConnectEvery != 0;
                step.SetHeader = true;
                step.Header = NoLinkText + QString::number(ConnectEvery - ((m_ticks - 1) % ConnectEvery)) +
                              QStringLiteral("...");
            } else if (!link.LoggedIn) {
                m_waiting = m_ticks % LoginEvery != 0;
                step.SetHeader = true;
                step.Header = LoggedOutHeader(failureText);
            }
        } else {
            m_waiting = true;
            if (!link.Connected) {
                step.SetHeader = true;
                step.Header = NoLinkText + QStringLiteral("Подключение...");
                step.Repaint = true;
                step.ClearFailureText = true;
                step.Connect = true;
                step.ReturnHome = true;
            } else if (!link.LoggedIn) {
                step.SetHeader = true;
                step.Header = LoggedOutHeader(failureText);
                step.Repaint = true;
                step.ClearFailureText = true;
                step.AuthorizeTerminal = true;
                step.ReturnHome = true;
            }
        }
    }

    ++m_tickCount;
    if (link.TerminalAuthorized) {
        step.SendDeviceStatus = m_config.ReportStatusEnable && m_config.ReportStatusInterval > 0 &&
                                m_tickCount % m_config.ReportStatusInterval == 0;
        // An interval of 0 switches the alerts off rather than dividing by it.
        step.SendFillAlerts = m_config.AlertInterval > 0 && m_tickCount % m_config.AlertInterval == 0;
        if (m_config.RunDeferredCommands && ++m_deferredCount >= TConfig::DeferredEvery) {
            step.RunDeferredCommands = true;
            m_deferredCount = 0;
        }
    }
    return step;
}

QString TReconnectCadence::LoggedOutHeader(const QString &failureText) const
{
    return m_config.ShowFailureText && !failureText.isEmpty() ? failureText : OutOfServiceText;
}
