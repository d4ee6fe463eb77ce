#pragma once
// The real kiosk program in a folder of its own: a copy of the executable
// under a unique file name (so it replaces no other running instance), the
// INI file beside it, started with its start-up trace on (TERVANE_TRACE), and
// the trace marks it writes ("first-frame", "terminal-logged-in",
// "screen msHome" ...) collected while the caller's event loop runs.
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class TKioskProcess : public QObject {
public:
    /// Copies Executable into Folder under a unique name.
    TKioskProcess(const QString &executable, const QString &folder);
    ~TKioskProcess() override;

    /// An INI file for the main form Terminal names (the full one by default)
    /// at 1024 x 768 with the server on 127.0.0.1 at ServerPort and a CashCode
    /// validator on ValidatorPort.
    static QString MainFormIni(quint16 serverPort, const QString &validatorPort,
                               const QString &terminal = QStringLiteral("MAIN"));
    /// Writes the INI file beside the copy (the text as given, Windows-1251).
    bool WriteIni(const QString &text);
    /// Starts the copy in its folder; Env entries "NAME=value" are added.
    bool Start(const QStringList &env = {});
    /// Waits (handling events) until the mark has been traced; false on time-out.
    bool WaitMark(const QString &mark, int timeoutMs);
    /// Milliseconds since the process started at which Mark was first traced; -1 before.
    qint64 MarkMs(const QString &mark) const { return m_marks.value(mark, -1); }
    /// Ends the program (terminate, then kill) and waits for it.
    void Stop();

    QString Folder() const { return m_folder; }
    QString ExecutablePath() const { return m_exe; }
    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }
    /// Everything the program wrote to its error output so far.
    const QString &ErrorOutput() const { return m_errors; }

private:
    void ReadErrors();

    QString m_folder;
    QString m_exe;
    QProcess m_process;
    QString m_errors;
    QByteArray m_partial;
    QHash<QString, qint64> m_marks;
};
