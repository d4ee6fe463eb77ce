#include "MainFormFixture.h"

#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "DayLogProbe.h"
#include "DeviceInterfaces.h"
#include "KioskFrame.h"
#include "Localize.h"
#include "EmbeddedServer.h"
#include "EventWait.h"
#include "Screenshot.h"
#include "TextCodec.h"
#include "TouchKeyboard.h"
#include "UpdateCheckerFrm.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

void MainFormTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.IsOpen());
    plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
    plat.macs = {kTerminal};
    // The kiosk's own folder is the test's: the updater's files land there.
    plat.currentExecutable = dir.filePath(QStringLiteral("tervane"));
    platform::SetPlatform(&plat);
    ASSERT_TRUE(server.Listen());
    bank = std::make_unique<TTestPlayerBank>(server);
    bank->SetTerminalId(kTerminal);
    dayLog = std::make_unique<TDayLogProbe>();
    RegisterDeviceDrivers();
    Localizer().SetLanguageIndex(TLocalizer::Russian);
    Localizer().SetCurrency(QStringLiteral("руб."));
    // The kiosk works in its own folder: the cache mirror and the like land there.
    oldCurrent = QDir::currentPath();
    QDir::setCurrent(dir.path());
    oldPdf = qgetenv("TERVANE_RECEIPT_PDF");
    qputenv("TERVANE_RECEIPT_PDF", QFile::encodeName(dir.filePath(QStringLiteral("receipt.pdf"))));
}

void MainFormTest::TearDown()
{
    form.reset();
    TEmbeddedServer::Stop();
    dayLog.reset();
    platform::SetPlatform(nullptr);
    QDir::setCurrent(oldCurrent);
    if (oldPdf.isEmpty())
        qunsetenv("TERVANE_RECEIPT_PDF");
    else
        qputenv("TERVANE_RECEIPT_PDF", oldPdf);
}

void MainFormTest::WriteIni(const QString &extra)
{
    if (withDispenser && !disp)
        disp = std::make_unique<TPuloonSimulator>(TPuloonSimulator::Model::LCDM2000);
    QString options = extra;
    QString sections;
    const qsizetype firstSection = extra.indexOf(u'[');
    if (firstSection >= 0) {
        options = extra.left(firstSection);
        sections = extra.mid(firstSection);
    }
    QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                  "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=cashcode\r\nBillCom=%3\r\n")
                       .arg(server.Port())
                       .arg(kTerminal)
                       .arg(kBillPort);
    text += withDispenser ? QStringLiteral("Dispenser=LCDM2000\r\nDispCom=%1\r\n").arg(kDispPort) : QStringLiteral("DispCom=0\r\n");
    text += options;
    if (!extra.contains(QStringLiteral("[View]")))
        text += QStringLiteral("[View]\r\nWidth=1024\r\nHeight=768\r\n");
    text += sections;
    text += QStringLiteral("\r\n[Ports]\r\nCOM%1=%2\r\n").arg(kBillPort).arg(sim.PortName());
    if (disp)
        text += QStringLiteral("COM%1=%2\r\n").arg(kDispPort).arg(disp->PortPath());
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(TextCodec::ToAnsi(text));
}

void MainFormTest::StartForm(bool waitReady)
{
    if (!QFile::exists(dir.filePath(QStringLiteral("tervane.ini"))))
        WriteIni(extraIni);
    TKioskFormPlace place;
    place.IniFile = dir.filePath(QStringLiteral("tervane.ini"));
    place.AppDir = dir.path();
    place.Office.DataBaseDir = dir.path();
    place.Office.SecretsFile = dir.filePath(QStringLiteral("tervane.keys"));
    place.Restart = [this] { ++restarts; };
    place.FatalSecondMs = 1;
    form = std::make_unique<TfrmMain>(place);
    // Nobody answers a message box here, and the test process must not end.
    form->UpdateChecker->OnTerminate = [this] { ++terminateRequests; };
    form->UpdateChecker->OnShowError = [this](const QString &text) { updaterErrors << text; };
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->Office() != nullptr; }, 10000)) << "the office never came";
    if (!waitReady)
        return;
    TKioskOffice *office = form->Office();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 10000))
        << "status " << office->Status();
    if (auto *cashcode = dynamic_cast<TBillCashCode *>(office->BillAcceptor())) {
        ASSERT_TRUE(WaitUntil([&] { return cashcode->Initialized(); }, 5000));
    }
}

void MainFormTest::LoadCassettes()
{
    TCustomDispenser *d = form->Office()->Dispenser();
    ASSERT_TRUE(d && disp);
    const std::pair<quint16, quint16> load[2] = {{100, 50}, {500, 20}};
    for (quint8 i = 0; i < 2; ++i) {
        d->SetCassette(i, load[i].first, load[i].second);
        disp->Cassettes[i].Nominal = load[i].first;
        disp->Cassettes[i].Notes = load[i].second;
    }
    ASSERT_TRUE(WaitUntil([&] { return disp->Idle(); }, 3000));
}

bool MainFormTest::InsideFrame(const QObject *o)
{
    for (const QObject *p = o ? o->parent() : nullptr; p; p = p->parent())
        if (qobject_cast<const TBaseKioskFrame *>(p) || p->objectName() == QLatin1String("frmWeb"))
            return true;
    return false;
}

void MainFormTest::Click(const QString &name)
{
    auto *button = Find<QAbstractButton>(name);
    ASSERT_TRUE(button) << "no button " << name.toStdString();
    ASSERT_TRUE(button->isVisibleTo(form.get())) << name.toStdString() << " is hidden";
    ASSERT_TRUE(button->isEnabled()) << name.toStdString() << " is disabled";
    button->click();
    PumpFor(20);
}

bool MainFormTest::Shown(const QString &name) const
{
    QWidget *w = Find(name);
    return w && w->isVisibleTo(form.get());
}

QString MainFormTest::Text(const QString &name) const
{
    if (auto *l = Find<QLabel>(name))
        return l->text();
    if (auto *e = Find<QLineEdit>(name))
        return e->text();
    if (auto *b = Find<QAbstractButton>(name))
        return b->text();
    return QStringLiteral("<no %1>").arg(name);
}

bool MainFormTest::WaitPage(const QString &page, int timeoutMs)
{
    return WaitUntil([&] { return form->PageName() == page; }, timeoutMs);
}

void MainFormTest::Type(const QString &keyboard, const QString &text)
{
    auto *board = Find<TTouchKeyboard>(keyboard);
    ASSERT_TRUE(board) << keyboard.toStdString();
    for (const QChar c : text) {
        int key = -1;
        for (int i = 0; i < board->KeyCount() && key < 0; ++i)
            if (board->Key(i).KeyValue == -1 && board->Key(i).Caption.compare(QString(c), Qt::CaseInsensitive) == 0)
                key = i;
        ASSERT_GE(key, 0) << "no key for " << QString(c).toStdString();
        board->KeyButton(key)->click();
    }
}

void MainFormTest::LogIn(const QString &login, const QString &password)
{
    Find<QLineEdit>(QStringLiteral("edtAuthLogin"))->setFocus();
    Type(QStringLiteral("kbdAuth"), login);
    Find<QLineEdit>(QStringLiteral("edtAuthPassword"))->setFocus();
    Type(QStringLiteral("kbdAuth"), password);
    Click(QStringLiteral("btnLoginEnter"));
}

void MainFormTest::Stack(quint8 billType)
{
    const qint32 before = form->Office()->PaymentSum();
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(billType); }, 5000)) << "the device never took the note";
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->PaymentSum() > before; }, 5000)) << "the note never arrived";
    PumpFor(20);
}

void MainFormTest::Shot(const QString &name)
{
    PumpFor(30);
    SaveScreenshot(form.get(), name);
}

QStringList MainFormTest::LogLines()
{
    // Everything posted so far is written (and so seen by the probe) first.
    FileLog->Flush(0, 0);
    QStringList lines;
    for (const QString &line : dayLog->Lines()) {
        const qsizetype tab = line.indexOf(u'\t');
        lines << (tab >= 0 ? line.mid(tab + 1) : line);
    }
    return lines;
}
