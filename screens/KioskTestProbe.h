#pragma once
// A read-only window into the running kiosk for the whole-program tests,
// which drive the real program from outside with synthetic input and must
// know where a control is, what a screen shows and what the local database
// holds while the program runs (its embedded database admits no second
// process). It exists only when the environment variable TERVANE_TEST_PROBE
// names a local socket path; a kiosk never sets it.
//
// One command a line in, one JSON object a line out (UTF-8):
//   widget <path>           where a control is on the screen: x, y, w, h (global
//                           pixels), visible, enabled, text (a browser: its title and address);
//                           a path is object names
//                           joined by '/', each found anywhere below the previous one
//   button <path> <caption> a visible button below Path showing Caption (the keys of a
//                           touch keyboard, the buttons of a menu frame)
//   screen                  the notebook page, the main form's screen, the notice text
//   office                  the office's state: status, link, terminal, player, balance
//   orders                  the local orders, counters and collections
// Nothing here changes the kiosk's state.
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class TKioskFormBase;

class TKioskTestProbe : public QObject {
public:
    static constexpr const char *SocketVariable = "TERVANE_TEST_PROBE";

    /// Opens the probe for Form when the variable is set; null otherwise (or
    /// when the socket cannot be opened, which is said on the error output).
    static std::unique_ptr<TKioskTestProbe> StartIfAsked(TKioskFormBase *form);

    TKioskTestProbe(TKioskFormBase *form, const QString &socketPath);
    ~TKioskTestProbe() override;
    bool IsListening() const;

    /// The reply to one command line.
    QString Answer(const QString &line) const;

private:
    void Serve(QLocalSocket *client);

    TKioskFormBase *m_form;
    std::unique_ptr<QLocalServer> m_server;
};
