#pragma once
// The kiosk program's application object. It is the one place where an
// exception that escaped a Qt handler (a click, a timer, a socket, a queued
// call) is caught: it never unwinds through the event loop, it takes the road
// of every unhandled exception (ExceptionHook.h) and the loop goes on.
#include <QApplication>

class TKioskApplication : public QApplication {
    Q_OBJECT
public:
    TKioskApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    /// Runs Deliver and hands what it throws to the unhandled-exception road,
    /// named after Receiver; false then. The body of notify.
    static bool Guarded(QObject *receiver, const std::function<bool()> &deliver);
};
