/*
 * Walks a running kiosk through a visit by sending touches, typed keys and control commands to the
 * driver it was given, then waiting for a screen, a text or a status value to confirm each one.
 * The steps keep no record of where the kiosk stands, so the caller must run them in screen order,
 * for example PlayerLogIn, OpenPayment, Insert, ConfirmPayment, BackToOffice. A wait that runs out
 * goes through Fail, which leaves the reason in Why and gives the false that the step returns.
 * Moment calls the listener in the middle of a step, so the listener can act while the kiosk is
 * still working.
 */
#include "KioskJourney.h"

#include "EventWait.h"
#include "KioskDriver.h"

#include <QJsonObject>

namespace {

constexpr int kScreenMs = 15000;
constexpr int kNoteMs = 15000;
// Milliseconds, like the two above. This longer limit is for results that follow a login, a credit
// or a payout: the office after PlayerLogIn and the notices in ConfirmPayment and PayOut.
constexpr int kServerMs = 20000;
// The home menu's buttons, as the bench's menu.ini names them.
const QString kMenu = QStringLiteral("pnlMainMenu");
// These are captions, not widget names: ClickButton gets the panel and the text on the button.
// Other words in the menu would break LogIn, OpenGame and MenuToOffice.
const QString kPlay = QStringLiteral("Играть");
const QString kOffice = QStringLiteral("Личный кабинет");
// The game page's button: centred, 150 to 350 pixels from the top of the page.
constexpr int kPlayButtonTop = 250;

} // namespace

TKioskJourney::TKioskJourney(TKioskDriver &kiosk) : m_kiosk(kiosk) {}

// Returns false in every case, so that a step can end with "return Fail(...)". The screen is asked
// for at the moment of failure, and a key absent from the answer prints as an empty string.
bool TKioskJourney::Fail(const QString &why)
{
    const QJsonObject screen = m_kiosk.Screen();
    // The arg call belongs to the literal alone, so a percent sign in why stays as it is. The four
    // values go in together, so a "%1" inside a notice is not filled in again.
    Why = why + QStringLiteral(" (screen %1, page %2, notice '%3'; %4)")
                    .arg(screen[QStringLiteral("screen")].toString(), screen[QStringLiteral("page")].toString(),
                         screen[QStringLiteral("message")].toString(), m_kiosk.Error());
    return false;
}

void TKioskJourney::Moment(const QString &name)
{
    // Calling an empty std::function would throw, and a journey without a listener is allowed. The
    // call is direct: the step goes on only when the listener returns.
    if (OnMoment)
        OnMoment(name);
}

// Ends at the touch on Enter without waiting for a result, because the next screen depends on who
// logs in: PlayerLogIn waits for msOffice, ServiceLogIn for msSystemMenu.
bool TKioskJourney::LogIn(const QString &login, const QString &password)
{
    if (!m_kiosk.ClickButton(kMenu, kOffice))
        return Fail(QStringLiteral("no office button on the home screen"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msAuthorize"), kScreenMs))
        return Fail(QStringLiteral("the login page never showed"));
    // One keyboard, kbdAuth, serves both fields, so the field has to be touched before its text is
    // typed.
    if (!m_kiosk.Click(QStringLiteral("edtAuthLogin")) || !m_kiosk.Type(QStringLiteral("kbdAuth"), login))
        return Fail(QStringLiteral("the login could not be typed"));
    if (!m_kiosk.Click(QStringLiteral("edtAuthPassword")) || !m_kiosk.Type(QStringLiteral("kbdAuth"), password))
        return Fail(QStringLiteral("the password could not be typed"));
    if (!m_kiosk.Click(QStringLiteral("btnLoginEnter")))
        return Fail(QStringLiteral("no Enter button"));
    Moment(QStringLiteral("login"));
    return true;
}

bool TKioskJourney::PlayerLogIn(const QString &login, const QString &password)
{
    if (!LogIn(login, password))
        return false;
    if (!m_kiosk.WaitForScreen(QStringLiteral("msOffice"), kServerMs))
        return Fail(QStringLiteral("the office never showed after the login"));
    return true;
}

bool TKioskJourney::OpenPayment()
{
    if (!m_kiosk.Click(QStringLiteral("btnOfficeBill")))
        return Fail(QStringLiteral("no top-up button"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msBillAcceptor"), kScreenMs))
        return Fail(QStringLiteral("the bill page never showed"));
    // The wait also ends when the kiosk stops, so a killed kiosk fails the step at once instead of
    // after 15 seconds. That makes a true result ambiguous, hence the second look at KioskRunning.
    if (!WaitUntil([&] { return m_kiosk.StatusValue(QStringLiteral("enabled")) == QLatin1String("yes") || !m_kiosk.KioskRunning(); },
                   kNoteMs) ||
        !m_kiosk.KioskRunning())
        return Fail(QStringLiteral("the validator was never switched on"));
    return true;
}

bool TKioskJourney::Insert(int value, int expected)
{
    QString reply;
    // The command is sent again at each poll until a reply starts with "ok"; that reply ends the
    // wait, so one note goes in however many tries were refused. The last reply is kept outside
    // the lambda for the prefix check and for Why.
    if (!WaitUntil([&] { return (reply = m_kiosk.Control(QStringLiteral("insert %1").arg(value))).startsWith(QLatin1String("ok")) || !m_kiosk.KioskRunning(); },
                   kNoteMs) ||
        !reply.startsWith(QLatin1String("ok")))
        return Fail(QStringLiteral("the note of %1 was not taken: %2").arg(value).arg(reply));
    Moment(QStringLiteral("note %1").arg(value));
    // This is the running sum, not the note: after a note of 100, Insert(500, 600) waits for "600
    // руб." and the label has to match exactly.
    const QString shown = QStringLiteral("%1 руб.").arg(expected);
    if (!WaitUntil([&] { return m_kiosk.TextOf(QStringLiteral("lblBillSum")) == shown || !m_kiosk.KioskRunning(); }, kNoteMs) ||
        m_kiosk.TextOf(QStringLiteral("lblBillSum")) != shown)
        return Fail(QStringLiteral("the bill page never showed %1").arg(shown));
    Moment(QStringLiteral("note %1 shown").arg(value));
    return true;
}

bool TKioskJourney::ConfirmPayment(int total)
{
    if (!m_kiosk.Click(QStringLiteral("btnBillNext")))
        return Fail(QStringLiteral("no Accept button"));
    Moment(QStringLiteral("confirm"));
    if (!m_kiosk.WaitForNotice(QStringLiteral("Сумма %1 руб. зачислена").arg(total), kServerMs))
        return Fail(QStringLiteral("the credit of %1 was never shown").arg(total));
    return true;
}

bool TKioskJourney::BackToOffice()
{
    if (!m_kiosk.Click(QStringLiteral("btnMessageBack")))
        return Fail(QStringLiteral("no back button on the notice"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msOffice"), kScreenMs))
        return Fail(QStringLiteral("the office never showed again"));
    return true;
}

bool TKioskJourney::OpenGame()
{
    if (!m_kiosk.Click(QStringLiteral("btnOfficeMenu")))
        return Fail(QStringLiteral("no main menu button in the office"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msHome"), kScreenMs))
        return Fail(QStringLiteral("the home screen never showed"));
    if (!m_kiosk.ClickButton(kMenu, kPlay))
        return Fail(QStringLiteral("no play button on the home screen"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msWeb"), kScreenMs))
        return Fail(QStringLiteral("the web screen never showed"));
    return true;
}

bool TKioskJourney::PlayRound()
{
    const QJsonObject view = m_kiosk.Ask(QStringLiteral("widget frmWeb/WebBrowser"));
    if (!view[QStringLiteral("visible")].toBool())
        return Fail(QStringLiteral("the browser is not shown"));
    // The middle of the browser across, and a fixed distance below its top edge. A browser at x
    // 40, y 100 and 1200 wide is touched at 640, 350.
    const int x = view[QStringLiteral("x")].toInt() + view[QStringLiteral("w")].toInt() / 2;
    const int y = view[QStringLiteral("y")].toInt() + kPlayButtonTop;
    // Taken before the first touch, so rounds from an earlier PlayRound do not count as this one.
    const int before = m_kiosk.StatusValue(QStringLiteral("game_rounds")).toInt();
    // The page may still be loading: the touch is repeated until the game counts it.
    for (int attempt = 0; attempt < 15; ++attempt) {
        if (!m_kiosk.Tap(x, y))
            return Fail(QStringLiteral("the touch on the game failed"));
        // Each touch gets a second to be counted. A touch counted late, during a later attempt,
        // also ends the wait, because any rise above the first count is enough.
        if (WaitUntil([&] { return m_kiosk.StatusValue(QStringLiteral("game_rounds")).toInt() > before || !m_kiosk.KioskRunning(); }, 1000))
            return m_kiosk.KioskRunning() || Fail(QStringLiteral("the kiosk ended during the game"));
    }
    return Fail(QStringLiteral("the game never counted a round (the browser shows '%1')").arg(m_kiosk.TextOf(QStringLiteral("frmWeb/WebBrowser"))));
}

bool TKioskJourney::CloseGame()
{
    if (!m_kiosk.Click(QStringLiteral("frmWeb/AdvGlowButton1")))
        return Fail(QStringLiteral("no close button on the web screen"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msHome"), kScreenMs))
        return Fail(QStringLiteral("the home screen never showed after the game"));
    return true;
}

// The same button opens the login page when nobody is logged in, as LogIn relies on, so this step
// belongs between PlayerLogIn and LogOut.
bool TKioskJourney::MenuToOffice()
{
    if (!m_kiosk.ClickButton(kMenu, kOffice))
        return Fail(QStringLiteral("no office button on the home screen"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msOffice"), kScreenMs))
        return Fail(QStringLiteral("the office never showed from the menu"));
    return true;
}

bool TKioskJourney::PayOut(int amount)
{
    if (!m_kiosk.Click(QStringLiteral("btnOfficePayOut")))
        return Fail(QStringLiteral("no payout button"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msDispenser"), kScreenMs))
        return Fail(QStringLiteral("the payout page never showed"));
    if (!m_kiosk.Type(QStringLiteral("kbdPayOut"), QString::number(amount)))
        return Fail(QStringLiteral("the amount could not be typed"));
    // Payout is touched only once the field shows exactly the amount, so a lost or doubled key
    // ends the step instead of paying another sum.
    if (!WaitUntil([&] { return m_kiosk.TextOf(QStringLiteral("edtDispenserSum")) == QString::number(amount); }, kScreenMs))
        return Fail(QStringLiteral("the keypad did not show %1").arg(amount));
    if (!m_kiosk.Click(QStringLiteral("btnPayOutNext")))
        return Fail(QStringLiteral("no Payout button"));
    Moment(QStringLiteral("payout %1").arg(amount));
    if (!m_kiosk.WaitForNotice(QStringLiteral("Выплачено %1 руб.").arg(amount), kServerMs))
        return Fail(QStringLiteral("the payout of %1 was never shown").arg(amount));
    return true;
}

bool TKioskJourney::LogOut()
{
    if (!m_kiosk.Click(QStringLiteral("btnLogOut")))
        return Fail(QStringLiteral("no logout button"));
    Moment(QStringLiteral("logout"));
    if (!m_kiosk.WaitForScreen(QStringLiteral("msHome"), kScreenMs))
        return Fail(QStringLiteral("the home screen never showed after the logout"));
    return true;
}

bool TKioskJourney::ServiceLogIn(const QString &login, const QString &password)
{
    // The kiosk learns of the missing cashbox at its next poll of the validator.
    for (int attempt = 0; attempt < 3; ++attempt) {
        PumpFor(1000);
        if (!LogIn(login, password))
            return false;
        // Five seconds, a third of the usual limit, since a miss here leads to another attempt
        // rather than to a failure.
        if (m_kiosk.WaitForScreen(QStringLiteral("msSystemMenu"), kScreenMs / 3))
            return true;
        if (m_kiosk.Screen()[QStringLiteral("page")].toString() == QLatin1String("Message"))
            m_kiosk.Click(QStringLiteral("btnMessageMenu"));
        // The result is not needed: LogIn starts from the home screen, so if that did not come
        // back, the next attempt fails there and sets Why itself.
        m_kiosk.WaitForScreen(QStringLiteral("msHome"), kScreenMs);
    }
    return Fail(QStringLiteral("the system menu never showed"));
}

bool TKioskJourney::CollectCashbox()
{
    if (!m_kiosk.Click(QStringLiteral("btnBillIncassation")))
        return Fail(QStringLiteral("no cashbox collection button"));
    if (!m_kiosk.WaitForNotice(QStringLiteral("инкассацию"), kScreenMs))
        return Fail(QStringLiteral("the collection was not asked for"));
    // On this question btnMessageBack is the Yes button; in BackToOffice and CloseNotice the same
    // widget closes a notice.
    if (!m_kiosk.Click(QStringLiteral("btnMessageBack")))
        return Fail(QStringLiteral("no Yes button"));
    Moment(QStringLiteral("collection"));
    if (!m_kiosk.WaitForNotice(QStringLiteral("Инкассация купюроприемника выполнена"), kScreenMs))
        return Fail(QStringLiteral("the collection was never shown as done"));
    return true;
}

bool TKioskJourney::CloseNotice(const QString &screen)
{
    if (!m_kiosk.Click(QStringLiteral("btnMessageBack")))
        return Fail(QStringLiteral("no back button on the notice"));
    if (!m_kiosk.WaitForScreen(screen, kScreenMs))
        return Fail(QStringLiteral("%1 never showed after the notice").arg(screen));
    return true;
}
