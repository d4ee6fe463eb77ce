#pragma once
// The hand-over to the updater when the server's hello calls for an update.
//
// Interim version: it logs and keeps the request instead of writing and
// starting the updater; the forms use the same interface.
#include <QWidget>

class TUpdateCheckerForm : public QWidget {
    Q_OBJECT
public:
    explicit TUpdateCheckerForm(QWidget *owner);

    /// Set by both main forms: the notice is never shown.
    bool Silent = false;

    /// False when the updater was started before in this run.
    bool StartUpdater(const QString &resourceUrl, bool autoRun, bool fromCache);

    struct TRequest {
        QString ResourceURL;
        bool AutoRun = false;
        bool FromCache = false;
    };
    bool Started() const { return m_started; }
    const TRequest &Request() const { return m_request; }

private:
    bool m_started = false;
    TRequest m_request;
};
