#pragma once
// The commands of the bench's control: one line in, one line out. The
// control window's buttons and the control socket both come here, so a test
// that scripts the socket does what a person does with the buttons.
//
// A reply begins with "ok" or "error", a blank and the rest of the line.
// Commands (words are separated by blanks; amounts are whole units):
//   help                       the commands
//   status                     the devices, the server link and the kiosk as key=value items
//   insert <value>             a note of the value goes into the validator
//   reject                     a note the validator cannot recognise goes in and comes back
//   jam | unjam                the validator jams, or the jam is cleared
//   cashbox remove | replace   the validator's cashbox is taken out, or put back
//   cassette empty <n>         cassette n of the dispenser is emptied
//   cassette load <n> [count]  cassette n is loaded with count notes (its starting count without one)
//   link drop | restore        the server becomes unreachable for the kiosk, or reachable again
//   accounts                   the players: login, password, balance
//   balance <login>            one player's balance at the server
//   received <type>            how many packets of the type the server received from the kiosk
//   kiosk start | stop | kill  the kiosk program is started, asked to end, or killed at once
//   quit                       the bench ends (the kiosk, the devices and the server with it)
#include <QString>
#include <QStringList>

#include <functional>

class TKioskBench;

class TBenchControl {
public:
    explicit TBenchControl(TKioskBench &bench);

    /// Carries out one command line and gives its reply.
    QString Execute(const QString &line);
    /// Called after the reply to "quit" is made; the bench's owner ends it.
    std::function<void()> OnQuit;

    static QStringList Commands();

private:
    QString Status() const;

    TKioskBench &m_bench;
};
