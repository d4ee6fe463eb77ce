/*
 * Builds a complete kiosk around a form and drives it by control names. SetUp prepares the
 * platform, server, bank and folder; WriteIni then describes the simulators' ports to the kiosk,
 * and StartForm creates the form and waits until it is ready for use. The remaining helpers press
 * keys, insert notes and read back pages, receipts and log lines, and need a started form for
 * nearly all of that. They run the event loop while they wait, since server and device answers
 * arrive through it. TearDown removes the form before the things it works with.
 */
#include "MainFormFixture.h"

#include "BillCashCode.h"
#include "DataBaseMan.h"
#include "DeviceFactory.h"
#include "DayLogProbe.h"
#include "DeviceInterfaces.h"
#include "KioskFrame.h"
#include "Localize.h"
#include "EmbeddedServer.h"
#include "EventWait.h"
#include "KioskOfficeProbe.h"
#include "ServicePassword.h"
#include "Screenshot.h"
#include "TextCodec.h"
#include "TouchKeyboard.h"
#include "UpdateCheckerFrm.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtEndian>

// A fatal failure here skips the test body, but TearDown still runs.
void KioskFormTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.IsOpen());
    plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
    // The same id goes to the platform, the bank and the INI key ForceMac, so the bank recognises
    // the terminal.
    plat.macs = {kTerminal};
    // The kiosk's own folder is the test's: the updater's files land there.
    plat.currentExecutable = dir.filePath(QStringLiteral("tervane"));
    platform::SetPlatform(&plat);
    // Before WriteIni, which needs the port the server listens on.
    ASSERT_TRUE(server.Listen());
    bank = std::make_unique<TTestPlayerBank>(server);
    bank->SetTerminalId(kTerminal);
    dayLog = std::make_unique<TDayLogProbe>();
    RegisterDeviceDrivers();
    // Tests compare literal Russian texts and sums in "руб.", so neither may depend on the
    // machine's settings.
    Localizer().SetLanguageIndex(TLocalizer::Russian);
    Localizer().SetCurrency(QStringLiteral("руб."));
    // The kiosk works in its own folder: the cache mirror and the like land there.
    oldCurrent = QDir::currentPath();
    QDir::setCurrent(dir.path());
    oldPdf = qgetenv("TERVANE_RECEIPT_PDF");
    qputenv("TERVANE_RECEIPT_PDF", QFile::encodeName(dir.filePath(QStringLiteral("receipt.pdf"))));
}

void KioskFormTest::TearDown()
{
    // First, because the form still uses the server, the platform and the simulators while it
    // closes.
    DestroyForm();
    TEmbeddedServer::Stop();
    dayLog.reset();
    // The fake platform is a member of the fixture and dies with it, so the global pointer must
    // not outlive it.
    platform::SetPlatform(nullptr);
    // Leaves the temporary folder before its destructor deletes it.
    QDir::setCurrent(oldCurrent);
    // An unset variable and an empty one both read as empty; either way the variable is unset
    // afterwards.
    if (oldPdf.isEmpty())
        qunsetenv("TERVANE_RECEIPT_PDF");
    else
        qputenv("TERVANE_RECEIPT_PDF", oldPdf);
}

// Extra is split at its first '[': keys before it join section Options, the rest follows as
// sections of its own. "AllowUserPinCodes=1" is all keys, "[AutoLogin]..." all sections. A '['
// inside a leading key's value would split there too.
void KioskFormTest::WriteIni(const QString &extra)
{
    // Made once and kept when the file is written again, so the port path stays the same.
    if (withDispenser && !disp)
        disp = std::make_unique<TPuloonSimulator>(TPuloonSimulator::Model::LCDM2000);
    QString options = extra;
    QString sections;
    const qsizetype firstSection = extra.indexOf(u'[');
    if (firstSection >= 0) {
        options = extra.left(firstSection);
        sections = extra.mid(firstSection);
    }
    // arg() fills the lowest number left, whatever its place in the text: port, id, bill port,
    // then the terminal kind as %4.
    QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                  "[Options]\r\nTerminal=%4\r\nForceMac=%2\r\nBillValidator=cashcode\r\nBillCom=%3\r\n")
                       .arg(server.Port())
                       .arg(kTerminal)
                       .arg(kBillPort)
                       .arg(terminal);
    text += withDispenser ? QStringLiteral("Dispenser=LCDM2000\r\nDispCom=%1\r\n").arg(kDispPort) : QStringLiteral("DispCom=0\r\n");
    text += options;
    // A test with its own View section replaces the default size; two sections of that name are
    // never written.
    if (!extra.contains(QStringLiteral("[View]")))
        text += QStringLiteral("[View]\r\nWidth=1024\r\nHeight=768\r\n");
    text += sections;
    // Maps the COM numbers named above to the simulators' real ports, for instance COM3 to the
    // bill acceptor's.
    text += QStringLiteral("\r\n[Ports]\r\nCOM%1=%2\r\n").arg(kBillPort).arg(sim.PortName());
    if (disp)
        text += QStringLiteral("COM%1=%2\r\n").arg(kDispPort).arg(disp->PortPath());
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(TextCodec::ToAnsi(text));
}

void KioskFormTest::StartForm(bool waitReady)
{
    // An INI file the test wrote beforehand is kept, and extraIni is then not applied.
    if (!QFile::exists(dir.filePath(QStringLiteral("tervane.ini"))))
        WriteIni(extraIni);
    TKioskFormPlace place;
    place.IniFile = dir.filePath(QStringLiteral("tervane.ini"));
    place.AppDir = dir.path();
    place.Office.DataBaseDir = dir.path();
    place.Office.SecretsFile = dir.filePath(QStringLiteral("tervane.keys"));
    // A restart is only counted; the test process goes on.
    place.Restart = [this] { ++restarts; };
    place.FatalSecondMs = 1;
    CreateForm(place);
    TKioskFormBase *form = Form();
    // Nobody answers a message box here, and the test process must not end.
    form->UpdateChecker->OnTerminate = [this] { ++terminateRequests; };
    form->UpdateChecker->OnShowError = [this](const QString &text) { updaterErrors << text; };
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->Office() != nullptr; }, 10000)) << "the office never came";
    // For tests in which the terminal is not expected to get ready; they get the form as soon as
    // its office exists.
    if (!waitReady)
        return;
    TKioskOffice *office = form->Office();
    // Idle alone is not enough: the bank limit is above zero only once the server's options have
    // arrived.
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 10000))
        << "status " << office->Status();
    // Skipped when there is no acceptor or one of another kind, as the cast then gives null.
    if (auto *cashcode = dynamic_cast<TBillCashCode *>(office->BillAcceptor())) {
        ASSERT_TRUE(WaitUntil([&] { return cashcode->Initialized(); }, 5000));
    }
}

// Needs withDispenser set before the INI file is written, otherwise there is neither a dispenser
// nor its simulator.
void KioskFormTest::LoadCassettes()
{
    TCustomDispenser *d = Form()->Office()->Dispenser();
    ASSERT_TRUE(d && disp);
    const std::pair<quint16, quint16> load[2] = {{100, 50}, {500, 20}};
    // Driver and simulator get the same nominal and count, 50 notes of 100 and 20 of 500, so that
    // both sides agree on what can be paid out.
    for (quint8 i = 0; i < 2; ++i) {
        d->SetCassette(i, load[i].first, load[i].second);
        disp->Cassettes[i].Nominal = load[i].first;
        disp->Cassettes[i].Notes = load[i].second;
    }
    ASSERT_TRUE(WaitUntil([&] { return disp->Idle(); }, 3000));
}

// The walk starts at the parent, so a frame does not count as inside itself, and null gives false.
// The web frame is recognised by its object name.
bool KioskFormTest::InsideFrame(const QObject *o)
{
    for (const QObject *p = o ? o->parent() : nullptr; p; p = p->parent())
        if (qobject_cast<const TBaseKioskFrame *>(p) || p->objectName() == QLatin1String("frmWeb"))
            return true;
    return false;
}

// A failed check leaves this helper only; the calling test runs on, already marked as failed.
void KioskFormTest::Click(const QString &name)
{
    auto *button = Find<QAbstractButton>(name);
    ASSERT_TRUE(button) << "no button " << name.toStdString();
    // Hidden parents count as well, so a button on a page that is not in front fails here.
    ASSERT_TRUE(button->isVisibleTo(Form())) << name.toStdString() << " is hidden";
    ASSERT_TRUE(button->isEnabled()) << name.toStdString() << " is disabled";
    button->click();
    // Lets the events posted by the click run before the caller looks at the form.
    PumpFor(20);
}

// A name that does not exist reads as hidden, so a negative check also passes for a mistyped name.
bool KioskFormTest::Shown(const QString &name) const
{
    QWidget *w = Find(name);
    return w && w->isVisibleTo(Form());
}

QString KioskFormTest::Text(const QString &name) const
{
    if (auto *l = Find<QLabel>(name))
        return l->text();
    if (auto *e = Find<QLineEdit>(name))
        return e->text();
    if (auto *b = Find<QAbstractButton>(name))
        return b->text();
    // Matches no expected text, and so puts the wrong name into the failure message.
    return QStringLiteral("<no %1>").arg(name);
}

bool KioskFormTest::WaitPage(const QString &page, int timeoutMs)
{
    return WaitUntil([&] { return Form()->PageName() == page; }, timeoutMs);
}

void KioskFormTest::Type(const QString &keyboard, const QString &text)
{
    auto *board = Find<TTouchKeyboard>(keyboard);
    ASSERT_TRUE(board) << keyboard.toStdString();
    for (const QChar c : text) {
        int key = -1;
        // Only keys with KeyValue -1 are candidates, and the first with a matching caption wins.
        // Letter case is ignored, so 'A' and 'a' press the same key.
        for (int i = 0; i < board->KeyCount() && key < 0; ++i)
            if (board->Key(i).KeyValue == -1 && board->Key(i).Caption.compare(QString(c), Qt::CaseInsensitive) == 0)
                key = i;
        ASSERT_GE(key, 0) << "no key for " << QString(c).toStdString();
        board->KeyButton(key)->click();
    }
}

// Both edits share one keyboard, so the focus set before each Type decides where the text goes.
// Returns after the click without waiting for the server's answer.
void KioskFormTest::LogIn(const QString &login, const QString &password)
{
    Find<QLineEdit>(QStringLiteral("edtAuthLogin"))->setFocus();
    Type(QStringLiteral("kbdAuth"), login);
    Find<QLineEdit>(QStringLiteral("edtAuthPassword"))->setFocus();
    Type(QStringLiteral("kbdAuth"), password);
    Click(QStringLiteral("btnLoginEnter"));
}

void KioskFormTest::Stack(quint8 billType)
{
    // Taken before the note goes in, as the arrival is recognised by the sum rising above it.
    const qint32 before = Form()->Office()->PaymentSum();
    // The insertion is tried again until the device takes the note; the first success ends the
    // loop, so one note goes in.
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(billType); }, 5000)) << "the device never took the note";
    ASSERT_TRUE(WaitUntil([&] { return Form()->Office()->PaymentSum() > before; }, 5000)) << "the note never arrived";
    PumpFor(20);
}

QString KioskFormTest::WaitResult(int timeoutMs)
{
    // The waiting notice uses the same page and label, so its text has to be skipped. After a
    // timeout the label is returned as it stands and the caller's comparison fails.
    WaitUntil([&] { return Form()->PageName() == "Message" && !Text("lblMessage").startsWith("Подождите"); }, timeoutMs);
    return Text(QStringLiteral("lblMessage"));
}

void KioskFormTest::SetSystemLogin()
{
    TKioskOptions &options = TKioskOfficeProbe::Options(*Form()->Office());
    options.DBOptions.SystemLogin = QStringLiteral("operator");
    // Stored as a hash, so a test has to type the plain password to log in.
    options.DBOptions.SystemPassword = ServicePassword::Hash(QStringLiteral("s3cret"));
    Form()->Office()->SaveOptions();
}

QString KioskFormTest::PdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // False on a timeout and when the program cannot be started.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString KioskFormTest::Notice() const
{
    // Unlike WaitResult this does not wait: the notice page must already be in front. On another
    // page the failure is recorded and the label's text is still returned.
    EXPECT_EQ(Form()->PageName(), "Message");
    return Text(QStringLiteral("lblMessage"));
}

void KioskFormTest::PressCaption(const QString &board, const QString &caption)
{
    auto *b = Find<TTouchKeyboard>(board);
    ASSERT_TRUE(b) << board.toStdString();
    // The caption must match exactly, letter case included, and keys of any KeyValue count, unlike
    // in Type.
    for (int i = 0; i < b->KeyCount(); ++i)
        if (b->Key(i).Caption == caption) {
            b->KeyButton(i)->click();
            return;
        }
    FAIL() << "no key " << caption.toStdString() << " on " << board.toStdString();
}

void KioskFormTest::PressDigits(const QString &board, const QString &digits)
{
    for (const QChar c : digits)
        PressCaption(board, c == u'<' ? QStringLiteral("<-") : QString(c));
}

void KioskFormTest::AcknowledgeCollections()
{
    // Packet 139 both ways: the report (48 bytes, its id at 0) and the
    // acknowledgement (108 bytes: the id at 0, success at 4).
    server.Handlers[139] = [this](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        if (r.Flag != 1)
            return;
        collections << r.Body;
        QByteArray ack(108, '\0');
        // Converted on reading and on writing, so the id is right on a host of either byte order.
        qToLittleEndian<qint32>(qFromLittleEndian<qint32>(r.Body.constData()), ack.data());
        ack[4] = char(1);
        s.Send(139, ack, 0, 1);
    };
}

bool KioskFormTest::Unreported(qint32 id) const
{
    TIncassationReport r;
    TDataBaseMan *db = Form()->Office()->DataBase();
    // First and Next walk one cursor of the database; the search ends at the first match.
    for (bool more = db->FirstUnreportedIncassation(r); more; more = db->NextUnreportedIncassation(r))
        if (r.id == id)
            return true;
    return false;
}

TBillStat &KioskFormTest::FillCashbox(quint16 count, qint32 sum)
{
    // A reference to the acceptor's own record, not a copy: later changes by the form show in it,
    // and it must not be used after the form is gone.
    TBillStat &stat = *Form()->Office()->BillAcceptor()->Stat;
    stat.Count = count;
    stat.Sum = sum;
    stat.Save();
    return stat;
}

void KioskFormTest::ExpectCashboxReceipt(qint32 id, quint16 count, qint32 sum)
{
    const QString receipt = Receipt();
    for (const QString &line : {QStringLiteral("Извещение об инкассации"), QStringLiteral("Терминал #17"),
                                QStringLiteral("Операция #%1").arg(id), QStringLiteral("***** Купюроприемник *****"),
                                QStringLiteral("Количество банкнот: %1 шт.").arg(count),
                                QStringLiteral("Сумма: %1 руб.").arg(sum)})
        EXPECT_TRUE(receipt.contains(line)) << line.toStdString() << "\n" << receipt.toStdString();
    // A collection of the cashbox alone must not print a dispenser part.
    EXPECT_FALSE(receipt.contains(QStringLiteral("Диспенсер")));
}

void KioskFormTest::Shot(const QString &name)
{
    // Gives pending layout and paint events time before the picture is taken.
    PumpFor(30);
    SaveScreenshot(Form(), name);
}

QStringList KioskFormTest::LogLines()
{
    // Everything posted so far is written (and so seen by the probe) first.
    FileLog->Flush(0, 0);
    QStringList lines;
    for (const QString &line : dayLog->Lines()) {
        // Drops everything up to the first tab; a line without a tab is kept whole.
        const qsizetype tab = line.indexOf(u'\t');
        lines << (tab >= 0 ? line.mid(tab + 1) : line);
    }
    return lines;
}
