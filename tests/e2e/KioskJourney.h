#pragma once
// The steps of a player's and an operator's visit at the kiosk, each made of
// touches on the screen and notes from the bench's control, each ending when
// the kiosk shows what follows it. A step answers false (with Why) when the
// kiosk does not get there, which a crash round expects once the program has
// been killed; the whole-journey test checks the server, the database and the
// screen after each.
#include <QString>

#include <functional>

class TKioskDriver;

class TKioskJourney {
public:
    explicit TKioskJourney(TKioskDriver &kiosk);

    /// Heard right after each touch or note that sets work going in the kiosk
    /// (the login, a note, the confirmation, the payout ...) and when a note's
    /// sum shows ("note 100 shown"), with its name.
    std::function<void(const QString &moment)> OnMoment;
    /// What the last failed step did not see.
    QString Why;

    /// From the home screen: the office button, login and password typed on the keyboard, Enter.
    bool LogIn(const QString &login, const QString &password);
    /// LogIn, and the office shows.
    bool PlayerLogIn(const QString &login, const QString &password);
    /// From the office: the bill page with the validator switched on.
    bool OpenPayment();
    /// A note from the control; the bill page shows the running sum Expected.
    bool Insert(int value, int expected);
    /// Accept on the bill page; the notice of the credited total.
    bool ConfirmPayment(int total);
    /// The notice's back button; the office shows.
    bool BackToOffice();
    /// From the office: the main menu, its play button; the game page is loaded in the web screen.
    bool OpenGame();
    /// A touch on the game page's button; the game counts the round.
    bool PlayRound();
    /// The web screen's close button; the home screen shows.
    bool CloseGame();
    /// From the home screen with a player logged in: the office button; the office shows.
    bool MenuToOffice();
    /// From the office: the payout page, the amount on its keypad, Payout; the notice of what was paid.
    bool PayOut(int amount);
    /// The header's logout button; the home screen shows.
    bool LogOut();
    /// With the cashbox taken out: the system login from the home screen; the system menu shows.
    bool ServiceLogIn(const QString &login, const QString &password);
    /// On the system menu: the cashbox collection, confirmed; its notice.
    bool CollectCashbox();
    /// The notice's back button; Screen shows.
    bool CloseNotice(const QString &screen);

private:
    bool Fail(const QString &why);
    void Moment(const QString &name);

    TKioskDriver &m_kiosk;
};
