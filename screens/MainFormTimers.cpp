// The periodic work of the main form besides the shared reconnect and
// watchdog ticks: the web tick (the minute charge of the web screen, its
// progress ring, the look at the game client) and the two inactivity
// watchers.
#include "mainform.h"

#include "CircularProgress.h"
#include "VariousUtils.h"

#include <QTimer>

void TfrmMain::tmrWebTimer()
{
    if (CurrentScreen == msWeb) {
        if (WebTicks % 60 == 0 && Office() && !Office()->ChargeWebTime(1)) {
            ShowScreen(msHome);
            ShowInfoReturn(QStringLiteral("У Вас недостаточно средств для оплаты данной услуги"), msOffice, false);
        }
        ++WebTicks;
        prgsWeb->SetPosition((WebTicks % 60) / 5 + 1);
    } else {
        WebTicks = 0;
    }
    WatchGameProcess();
}

void TfrmMain::IdleTimeout()
{
    TKioskOffice *office = Office();
    const bool player = office && office->UserAuthorized();
    switch (CurrentScreen) {
    case msBillAcceptor:
        actBillConfirmExecute();
        break;
    case msLauncher:
    case msDirectBill:
        break;
    default:
        // The idle web page only when there is one to open.
        if (player && CommandOnGame == gcWeb && !OpenWebPageOnGame.isEmpty())
            OpenUrl(OpenWebPageOnGame);
        else if (AutoLoginActive) {
            if (CurrentScreen != msOffice)
                actGoOffice->trigger();
        } else if (CurrentScreen != msHome) {
            actGoMainMenu->trigger();
        }
        break;
    }
    if (AutoLoginActive)
        return;
    if (office && office->Options()->IniOptions.LogOutEnabled)
        actLogOutExecute();
    else
        KillGame();
}

void TfrmMain::GameIdleTimeout()
{
    TKioskOffice *office = Office();
    if (office && office->Options()->IniOptions.RestartGameTime > 0 &&
        (CurrentScreen == msHome || CurrentScreen == msOffice) && office->UserAuthorized() && !GameStarted)
        actGoLauncherExecute();
}
