#include "OperatorScreens.h"

#include "ActionBinding.h"
#include "BillOptionsFrame.h"
#include "DayCountTime.h"
#include "DeviceInterfaces.h"
#include "ErrorHandling.h"
#include "FormWidgets.h"
#include "IOManage.h"
#include "IncassationInput.h"
#include "KioskFormBase.h"
#include "KioskFrame.h"
#include "KioskOffice.h"
#include "KioskPrinter.h"
#include "MiscFunc.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

using namespace FormWidgets;

namespace {

const QString kDispenserCaption =
    QStringLiteral("\nноминал:\nзаложено:\nвыдано:\nзабраковано:\nосталось:\nсумма:");
/// The toggles' images: up, down, disabled.
constexpr const char *kImageIndex = "ImageIndex";

QString ExceptionText(const std::exception &e)
{
    const auto *own = dynamic_cast<const Exception *>(&e);
    return own ? own->Message() : QString::fromLocal8Bit(e.what());
}

void Log(const QString &line)
{
    if (FileLog)
        FileLog->Post(line);
}

/// Kopecks as the operator counts them: roubles, with kopecks only when there are any.
QString Roubles(qint64 kopecks)
{
    return kopecks % 100 == 0 ? QString::number(kopecks / 100) : QString::number(double(kopecks) / 100.0, 'f', 2);
}

/// One line of the system menu's list of what waits.
QString UncertainLine(const TUncertainOutcome &u)
{
    const QString when = u.Created > 0 ? FromDayCount(u.Created).toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QString();
    const QString player = u.UserID ? QStringLiteral("игрок %1").arg(u.UserID) : QStringLiteral("без игрока");
    if (u.Kind == TUncertainOutcome::Note)
        return QStringLiteral("%1  купюра %2 руб., %3").arg(when, Roubles(u.Amount), player);
    return QStringLiteral("%1  выдача %2 руб. (заказ #%3), %4")
        .arg(when, Roubles(u.Amount))
        .arg(u.OrderID)
        .arg(player);
}

} // namespace

TOperatorScreens::TOperatorScreens(const THost &host, const TFeatures &features)
    : QObject(host.Form), m_host(host), m_features(features)
{
    setObjectName(QStringLiteral("OperatorScreens"));
    TKioskFormBase *f = m_host.Form;
    actGoOptions = f->MakeAction(QStringLiteral("actGoOptions"), QStringLiteral("Settings"), [this] { actGoOptionsExecute(); });
    actChangeSystemPass = f->MakeAction(QStringLiteral("actChangeSystemPass"), QStringLiteral("Change"),
                                        [this] { actChangeSystemPassExecute(); });
    actChangeSystemLogin = f->MakeAction(QStringLiteral("actChangeSystemLogin"), QStringLiteral("Change"),
                                         [this] { actChangeSystemLoginExecute(); });
    actGoSelfRegister = f->MakeAction(QStringLiteral("actGoSelfRegister"), QStringLiteral("Register terminal"),
                                      [this] { actGoSelfRegisterExecute(); });
    actSelfRegistration = f->MakeAction(QStringLiteral("actSelfRegistration"), QStringLiteral("Register"),
                                        [this] { actSelfRegistrationExecute(); });
    actTestPrint = f->MakeAction(QStringLiteral("actTestPrint"), QStringLiteral("Да"), [this] { actTestPrintExecute(); });
    actGoBillIncassation = f->MakeAction(QStringLiteral("actGoBillIncassation"), QStringLiteral("Collection"),
                                         [this] { actGoBillIncassationExecute(); });
    actBillIncassation = f->MakeAction(QStringLiteral("actBillIncassation"), QStringLiteral("Да"),
                                       [this] { actBillIncassationExecute(); });
    actGoBillOptions = f->MakeAction(QStringLiteral("actGoBillOptions"), QStringLiteral("Change limits"),
                                     [this] { actGoBillOptionsExecute(); });
    if (m_features.Dispenser) {
        actGoDispIncassation = f->MakeAction(QStringLiteral("actGoDispIncassation"), QStringLiteral("Load cassettes"),
                                             [this] { actGoDispIncassationExecute(); });
        actDispIncassation = f->MakeAction(QStringLiteral("actDispIncassation"), QStringLiteral("Continue >>"),
                                           [this] { actDispIncassationExecute(); });
        actEmptyDispenser = f->MakeAction(QStringLiteral("actEmptyDispenser"),
                                          QStringLiteral("Clear all banknotes in cashbox"),
                                          [this] { actEmptyDispenserExecute(); });
        actGoDispSetNominals = f->MakeAction(QStringLiteral("actGoDispSetNominals"), QStringLiteral("Set nominals"),
                                             [this] { actGoDispSetNominalsExecute(); });
        actDispSetNominals = f->MakeAction(QStringLiteral("actDispSetNominals"), QStringLiteral("Continue >>"),
                                           [this] { actDispSetNominalsExecute(); });
    }
    if (m_features.Unlock) {
        actGoUnlockWindows = f->MakeAction(QStringLiteral("actGoUnlockWindows"), QStringLiteral("Unlock Windows"),
                                           [this] { actGoUnlockWindowsExecute(); });
        actUnlockWindows = f->MakeAction(QStringLiteral("actUnlockWindows"), QStringLiteral("Unlock"),
                                         [this] { actUnlockWindowsExecute(); });
    }
    actGoSettleUncertain = f->MakeAction(QStringLiteral("actGoSettleUncertain"), QStringLiteral("Проверить"),
                                         [this] { actGoSettleUncertainExecute(); });
    actNoteFound = f->MakeAction(QStringLiteral("actNoteFound"), QStringLiteral("Найдена в кассете"),
                                 [this] { actNoteFoundExecute(); });
    actNoteNotFound = f->MakeAction(QStringLiteral("actNoteNotFound"), QStringLiteral("Не найдена"),
                                    [this] { actNoteNotFoundExecute(); });
    if (m_features.Dispenser) {
        actPayoutPaid = f->MakeAction(QStringLiteral("actPayoutPaid"), QStringLiteral("Выдано"),
                                      [this] { actPayoutPaidExecute(); });
        actPayoutNotPaid = f->MakeAction(QStringLiteral("actPayoutNotPaid"), QStringLiteral("Не выдано"),
                                         [this] { actPayoutNotPaidExecute(); });
    }
}

TOperatorScreens::~TOperatorScreens() = default;

TKioskOffice *TOperatorScreens::Office() const
{
    return m_host.Form->Office();
}

void TOperatorScreens::Notice(const QString &text, int returnScreen)
{
    m_host.Form->ShowInfoReturn(text, returnScreen, false);
}

// --------------------------------------------------------------- layout

void TOperatorScreens::BuildPages()
{
    BuildSystemMenuPage();
    if (m_features.Dispenser)
        BuildDispIncassationPage();
    BuildSystemOptionsPage();
    BuildKioskRegisterPage();
    if (m_features.Unlock)
        BuildUnlockWindowsPage();
    BuildSettleUncertainPage();
}

TTouchKeyboard *TOperatorScreens::TextKeyboard(QWidget *page, const QString &name)
{
    auto *k = new TTouchKeyboard(page);
    k->setObjectName(name);
    k->setGeometry(0, TBaseKioskFrame::DesignHeight - 190, TKioskFormBase::DesignWidth, 190);
    if (m_host.TextKeyClick)
        k->OnKeyClick = [this](TTouchKeyboard *board, int key) { m_host.TextKeyClick(board, key); };
    return k;
}

void TOperatorScreens::BuildSystemMenuPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgSystemMenu = f->AddPage(QStringLiteral("SystemMenu"), QStringLiteral("imgSystemMenu"));
    lblSystemHeader = Label(p, QStringLiteral("lblSystemHeader"), QStringLiteral("Киоск '00-00-00-00-00-00' не зарегистрирован"),
                            QRect(40, 10, 944, 40), 22, Qt::AlignCenter);
    lblSystemHeader->setFont(PixelFont(22, true));

    if (m_features.Dispenser) {
        grbDispenser = Group(p, QStringLiteral("grbDispenser"), QStringLiteral("Диспенсер"), QRect(20, 60, 482, 380));
        lblDispStatCap0 = Label(grbDispenser, QStringLiteral("lblDispStatCap0"),
                                QStringLiteral("верхняя кассета\n") + kDispenserCaption, QRect(10, 30, 150, 220), 18,
                                Qt::AlignLeft | Qt::AlignTop);
        lblDispStat0 = Label(grbDispenser, QStringLiteral("lblDispStat0"), QString(), QRect(160, 72, 76, 178), 18,
                             Qt::AlignRight | Qt::AlignTop);
        lblDispStatCap1 = Label(grbDispenser, QStringLiteral("lblDispStatCap1"),
                                QStringLiteral("нижняя кассета\n") + kDispenserCaption, QRect(246, 30, 150, 220), 18,
                                Qt::AlignLeft | Qt::AlignTop);
        lblDispStat1 = Label(grbDispenser, QStringLiteral("lblDispStat1"), QString(), QRect(396, 72, 76, 178), 18,
                             Qt::AlignRight | Qt::AlignTop);
        lblDispStatCap0->setWordWrap(false);
        lblDispStatCap1->setWordWrap(false);
        btnDispIncassation = Button(grbDispenser, QStringLiteral("btnDispIncassation"), actGoDispIncassation->text(),
                                    QRect(10, 270, 220, 70), actGoDispIncassation);
        btnSetNominals = Button(grbDispenser, QStringLiteral("btnSetNominals"), actGoDispSetNominals->text(),
                                QRect(252, 270, 220, 70), actGoDispSetNominals);
    }

    grbBillAcceptor = Group(p, QStringLiteral("grbBillAcceptor"), QStringLiteral("Купюроприемник"), QRect(522, 60, 482, 380));
    Label14 = Label(grbBillAcceptor, QStringLiteral("Label14"), QStringLiteral("банкноты:\nсумма:\nлимит:\nмакс. сумма:"),
                    QRect(10, 30, 200, 100), 18, Qt::AlignLeft | Qt::AlignTop);
    lblBillStat = Label(grbBillAcceptor, QStringLiteral("lblBillStat"), QString(), QRect(210, 30, 140, 100), 18,
                        Qt::AlignRight | Qt::AlignTop);
    btnBillIncassation = Button(grbBillAcceptor, QStringLiteral("btnBillIncassation"), actGoBillIncassation->text(),
                                QRect(10, 270, 220, 70), actGoBillIncassation);
    btnGoBillIncassation = Button(grbBillAcceptor, QStringLiteral("btnGoBillIncassation"), actGoBillOptions->text(),
                                  QRect(252, 270, 220, 70), actGoBillOptions);

    lblUncertain = Label(p, QStringLiteral("lblUncertain"), QStringLiteral("Ожидают проверки оператора"),
                         QRect(20, 446, 730, 26), 16);
    lblUncertain->setWordWrap(false);
    lstUncertain = new QListWidget(p);
    lstUncertain->setObjectName(QStringLiteral("lstUncertain"));
    lstUncertain->setGeometry(20, 474, 730, 90);
    lstUncertain->setFont(PixelFont(16));
    lstUncertain->setSelectionMode(QAbstractItemView::SingleSelection);
    lstUncertain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(lstUncertain, &QListWidget::currentRowChanged, this,
            [this](int row) { actGoSettleUncertain->setEnabled(row >= 0 && row < m_uncertain.size()); });
    btnGoSettleUncertain = Button(p, QStringLiteral("btnGoSettleUncertain"), actGoSettleUncertain->text(),
                                  QRect(774, 474, 230, 90), actGoSettleUncertain);

    btnGoOptions = Button(p, QStringLiteral("btnGoOptions"), actGoOptions->text(), QRect(20, 570, 230, 80), actGoOptions);
    btnGoSelfRegister = Button(p, QStringLiteral("btnGoSelfRegister"), actGoSelfRegister->text(), QRect(271, 570, 230, 80),
                               actGoSelfRegister);
    btnGoPrinterTest = Button(p, QStringLiteral("btnGoPrinterTest"), QStringLiteral("Printer"), QRect(522, 570, 230, 80));
    connect(btnGoPrinterTest, &QPushButton::clicked, this,
            [this] { m_host.Form->Guard(QStringLiteral("btnGoPrinterTestClick"), [this] { btnGoPrinterTestClick(); }); });
    if (m_features.Unlock)
        btnGoUnlockWindows = Button(p, QStringLiteral("btnGoUnlockWindows"), actGoUnlockWindows->text(),
                                    QRect(774, 570, 230, 80), actGoUnlockWindows);
}

void TOperatorScreens::BuildCassetteGroup(int cassette, QGroupBox *g)
{
    const QString n = QString::number(cassette);
    const double sx = m_host.Form->ScaleX();
    const double sy = m_host.Form->ScaleY();
    QLabel *nominalCaption = Label(g, QStringLiteral("lblDispIncassNominal") + n, QStringLiteral("Nominal"), QRect(10, 34, 110, 36));
    auto *nominal = Edit(g, QStringLiteral("edtIncassNominal") + n, QRect(120, 34, 110, 36));
    nominal->setReadOnly(true);
    nominal->setFocusPolicy(Qt::NoFocus);
    QLabel *countCaption = Label(g, QStringLiteral("lblDispIncassCount") + n, QStringLiteral("Количество"), QRect(240, 34, 120, 36), 16);
    auto *count = Edit(g, QStringLiteral("edtIncassCount") + n, QRect(360, 34, 110, 36));
    count->setReadOnly(true);
    count->setFocusPolicy(Qt::NoFocus);

    // The pads are laid out for the form's size here: the form's scaling only moves keyboards.
    auto *nominals = new TTouchKeyboard(g);
    nominals->setObjectName(QStringLiteral("kbdNominal") + n);
    nominals->setGeometry(10, 84, 220, 240);
    TAdvKeyboardLayout::Scale(nominals, sx, sy);
    nominals->OnKeyClick = [this, cassette](TTouchKeyboard *, int key) { kbdNominalKeyClick(cassette, key); };
    TTouchKeyboard *pad = TTouchKeyboard::DigitPad(g, QStringLiteral("kbdIncassation") + n, false);
    pad->move(270, 84);
    TAdvKeyboardLayout::Scale(pad, sx, sy);
    pad->OnKeyClick = [this, cassette](TTouchKeyboard *, int key) { kbdIncassationKeyClick(cassette, key); };

    QLabel *amountCaption = Label(g, QStringLiteral("lblDispIncassAmount") + n, QStringLiteral("Amount"), QRect(10, 340, 110, 36));
    QLabel *sum = Label(g, QStringLiteral("lblIncassSum") + n, QStringLiteral("0"), QRect(120, 340, 350, 36), 24);
    if (cassette == 0) {
        lblDispIncassNominal0 = nominalCaption;
        edtIncassNominal0 = nominal;
        lblDispIncassCount0 = countCaption;
        edtIncassCount0 = count;
        kbdNominal0 = nominals;
        kbdIncassation0 = pad;
        lblDispIncassAmount0 = amountCaption;
        lblIncassSum0 = sum;
    } else {
        lblDispIncassNominal1 = nominalCaption;
        edtIncassNominal1 = nominal;
        lblDispIncassCount1 = countCaption;
        edtIncassCount1 = count;
        kbdNominal1 = nominals;
        kbdIncassation1 = pad;
        lblDispIncassAmount1 = amountCaption;
        lblIncassSum1 = sum;
    }
}

void TOperatorScreens::BuildDispIncassationPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgDispIncassation = f->AddPage(QStringLiteral("DispIncassation"), QStringLiteral("imgIncassation"));
    lblDispIncassTitle = Label(p, QStringLiteral("lblDispIncassTitle"), QStringLiteral("Инкассация (заправка) диспенсера"),
                               QRect(20, 6, 984, 40), 24, Qt::AlignCenter);
    grbUpperCassette = Group(p, QStringLiteral("grbUpperCassette"), QStringLiteral("Верхняя кассета"), QRect(20, 50, 482, 390));
    grbLowerCassette = Group(p, QStringLiteral("grbLowerCassette"), QStringLiteral("Нижняя кассета"), QRect(522, 50, 482, 390));
    BuildCassetteGroup(0, grbUpperCassette);
    BuildCassetteGroup(1, grbLowerCassette);

    btnUpperCassetteEnable = Button(p, QStringLiteral("btnUpperCassetteEnable"), QStringLiteral("Верхняя кассета"),
                                    QRect(20, 450, 482, 60));
    btnLowerCassetteEnable = Button(p, QStringLiteral("btnLowerCassetteEnable"), QStringLiteral("Нижняя кассета"),
                                    QRect(522, 450, 482, 60));
    ActionBinding::SetTag(btnUpperCassetteEnable, 0);
    ActionBinding::SetTag(btnLowerCassetteEnable, 1);
    for (QPushButton *toggle : {btnUpperCassetteEnable, btnLowerCassetteEnable}) {
        toggle->setCheckable(true);
        toggle->setProperty(kImageIndex, 0);
        connect(toggle, &QPushButton::clicked, this, [this, toggle] {
            m_host.Form->Guard(QStringLiteral("btnCassetteEnableClick"), [this, toggle] { btnCassetteEnableClick(toggle); });
        });
    }
    btnDispIncassationBack = Button(p, QStringLiteral("btnDispIncassationBack"), QStringLiteral("<< Назад"),
                                    QRect(20, 560, 257, 89), m_host.GoSystemMenu);
    btnDispIncassationNext = Button(p, QStringLiteral("btnDispIncassationNext"), actDispIncassation->text(),
                                    QRect(747, 560, 257, 89), actDispIncassation);
}

void TOperatorScreens::BuildSystemOptionsPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgSystemOptions = f->AddPage(QStringLiteral("SystemOptions"), QStringLiteral("imgOptions"));
    Label(p, QStringLiteral("lblChangeSystemPass"), QStringLiteral("Сменить системный пароль"), QRect(40, 10, 440, 36), 22);
    Label(p, QStringLiteral("lblCPOld"), QStringLiteral("текущий пароль"), QRect(40, 56, 200, 40), 18);
    Label(p, QStringLiteral("lblCPNew"), QStringLiteral("новый пароль"), QRect(40, 106, 200, 40), 18);
    Label(p, QStringLiteral("lblCPConf"), QStringLiteral("повторите"), QRect(40, 156, 200, 40), 18);
    edtCPOld = Edit(p, QStringLiteral("edtCPOld"), QRect(240, 56, 240, 40), true);
    edtCPNew = Edit(p, QStringLiteral("edtCPNew"), QRect(240, 106, 240, 40), true);
    edtCPConf = Edit(p, QStringLiteral("edtCPConf"), QRect(240, 156, 240, 40), true);
    btnChangeSystemPass = Button(p, QStringLiteral("btnChangeSystemPass"), actChangeSystemPass->text(),
                                 QRect(240, 206, 240, 64), actChangeSystemPass);
    if (m_features.LoginChange) {
        Label(p, QStringLiteral("lblChangeSystemLogin"), QStringLiteral("Сменить системный логин"), QRect(544, 10, 440, 36), 22);
        Label(p, QStringLiteral("lblCLOld"), QStringLiteral("текущий логин"), QRect(544, 56, 200, 40), 18);
        Label(p, QStringLiteral("lblCLNew"), QStringLiteral("новый логин"), QRect(544, 106, 200, 40), 18);
        Label(p, QStringLiteral("lblCLConf"), QStringLiteral("повторите"), QRect(544, 156, 200, 40), 18);
        edtCLOld = Edit(p, QStringLiteral("edtCLOld"), QRect(744, 56, 240, 40));
        edtCLNew = Edit(p, QStringLiteral("edtCLNew"), QRect(744, 106, 240, 40));
        edtCLConf = Edit(p, QStringLiteral("edtCLConf"), QRect(744, 156, 240, 40));
        btnChangeSystemLogin = Button(p, QStringLiteral("btnChangeSystemLogin"), actChangeSystemLogin->text(),
                                      QRect(744, 206, 240, 64), actChangeSystemLogin);
    }
    btnOptionsBack = Button(p, QStringLiteral("btnOptionsBack"), QStringLiteral("<< Назад"), QRect(383, 320, 257, 89),
                            m_host.GoSystemMenu);
    kbdOptions = TextKeyboard(p, QStringLiteral("kbdOptions"));
}

void TOperatorScreens::BuildKioskRegisterPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgKioskRegister = f->AddPage(QStringLiteral("KioskRegister"), QStringLiteral("imgKioskRegister"));
    lbl5 = Label(p, QStringLiteral("lbl5"), QStringLiteral("Terminal registration"), QRect(40, 10, 944, 40), 24, Qt::AlignCenter);
    lbl6 = Label(p, QStringLiteral("lbl6"),
                 QStringLiteral("логин администратора\n\n\nпароль адмнинистратора\n\n\nкомментарий"),
                 QRect(60, 60, 320, 220), 18, Qt::AlignLeft | Qt::AlignTop);
    edtSlfRegLogin = Edit(p, QStringLiteral("edtSlfRegLogin"), QRect(400, 56, 400, 40));
    edtSlfRegPassword = Edit(p, QStringLiteral("edtSlfRegPassword"), QRect(400, 126, 400, 40), true);
    edtSlfRegComment = Edit(p, QStringLiteral("edtSlfRegComment"), QRect(400, 196, 400, 40));
    btnKioskRegisterBack = Button(p, QStringLiteral("btnKioskRegisterBack"), QStringLiteral("<< Назад"),
                                  QRect(120, 290, 257, 89), m_host.GoSystemMenu);
    btnKioskRegister = Button(p, QStringLiteral("btnKioskRegister"), actSelfRegistration->text(), QRect(647, 290, 257, 89),
                              actSelfRegistration);
    kbdSelfRegister = TextKeyboard(p, QStringLiteral("kbdSelfRegister"));
}

void TOperatorScreens::BuildUnlockWindowsPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgUnlockWindows = f->AddPage(QStringLiteral("UnlockWindows"), QStringLiteral("imgUnlockWindows"));
    lblUnlockWindows = Label(p, QStringLiteral("lblUnlockWindows"),
                             QStringLiteral("Разблокировать операционную систему?\nПосле разблокировки компьютер будет перезагружен."),
                             QRect(62, 120, 900, 160), 26, Qt::AlignCenter);
    btnUnlockWindowsBack = Button(p, QStringLiteral("btnUnlockWindowsBack"), QStringLiteral("<< Назад"),
                                  QRect(232, 440, 257, 89), m_host.GoSystemMenu);
    btnUnlockWindows = Button(p, QStringLiteral("btnUnlockWindows"), actUnlockWindows->text(), QRect(535, 440, 257, 89),
                              actUnlockWindows);
}

void TOperatorScreens::BuildSettleUncertainPage()
{
    TKioskFormBase *f = m_host.Form;
    QWidget *p = pgSettleUncertain = f->AddPage(QStringLiteral("SettleUncertain"), QStringLiteral("imgSettleUncertain"));
    lblSettleTitle = Label(p, QStringLiteral("lblSettleTitle"), QString(), QRect(20, 6, 984, 40), 24, Qt::AlignCenter);
    lblSettleInfo = Label(p, QStringLiteral("lblSettleInfo"), QString(), QRect(40, 56, 944, 150), 20,
                          Qt::AlignLeft | Qt::AlignTop);
    lblSettleInfo->setWordWrap(true);
    btnNoteFound = Button(p, QStringLiteral("btnNoteFound"), actNoteFound->text(), QRect(232, 260, 257, 89), actNoteFound);
    btnNoteNotFound = Button(p, QStringLiteral("btnNoteNotFound"), actNoteNotFound->text(), QRect(535, 260, 257, 89),
                             actNoteNotFound);
    if (m_features.Dispenser) {
        lblPaidAmount = Label(p, QStringLiteral("lblPaidAmount"), QStringLiteral("Выдано, руб."), QRect(120, 220, 200, 40), 20);
        edtPaidAmount = Edit(p, QStringLiteral("edtPaidAmount"), QRect(320, 220, 180, 40));
        edtPaidAmount->setReadOnly(true);
        edtPaidAmount->setFocusPolicy(Qt::NoFocus);
        kbdPaidAmount = TTouchKeyboard::DigitPad(p, QStringLiteral("kbdPaidAmount"), false);
        kbdPaidAmount->move(320, 270);
        TAdvKeyboardLayout::Scale(kbdPaidAmount, f->ScaleX(), f->ScaleY());
        kbdPaidAmount->OnKeyClick = [this](TTouchKeyboard *, int key) { kbdPaidAmountKeyClick(key); };
        btnPayoutPaid = Button(p, QStringLiteral("btnPayoutPaid"), actPayoutPaid->text(), QRect(560, 220, 257, 89),
                               actPayoutPaid);
        btnPayoutNotPaid = Button(p, QStringLiteral("btnPayoutNotPaid"), actPayoutNotPaid->text(),
                                  QRect(560, 330, 257, 89), actPayoutNotPaid);
    }
    btnSettleBack = Button(p, QStringLiteral("btnSettleBack"), QStringLiteral("<< Назад"), QRect(20, 560, 257, 89),
                           m_host.GoSystemMenu);
}

void TOperatorScreens::PageChanged(QWidget *page)
{
    if (page && page == pgSystemOptions) {
        for (QLineEdit *e : {edtCPOld, edtCPNew, edtCPConf, edtCLOld, edtCLNew, edtCLConf})
            if (e)
                e->clear();
        if (Office())
            Office()->ReloadOptions();
    } else if (page && page == pgKioskRegister) {
        for (QLineEdit *e : {edtSlfRegLogin, edtSlfRegPassword, edtSlfRegComment})
            e->clear();
    }
}

bool TOperatorScreens::IsDirectPage(const QWidget *page) const
{
    return page &&
           (page == pgSystemOptions || page == pgKioskRegister || page == pgUnlockWindows || page == pgSettleUncertain);
}

// --------------------------------------------------------------- system menu

void TOperatorScreens::UpdateSystemStats()
{
    TKioskOffice *office = Office();
    lblBillStat->clear();
    if (m_features.Dispenser) {
        lblDispStat0->clear();
        lblDispStat1->clear();
        actGoDispIncassation->setEnabled(false);
        actEmptyDispenser->setEnabled(false);
        actGoDispSetNominals->setVisible(false);
        actGoDispSetNominals->setEnabled(false);
        if (TCustomDispenser *d = office ? office->Dispenser() : nullptr) {
            const bool recycler = d->CanEmpty();
            actGoDispIncassation->setEnabled(true);
            actEmptyDispenser->setEnabled(recycler);
            actGoDispSetNominals->setVisible(recycler);
            actGoDispSetNominals->setEnabled(true);
            QAction *collect = recycler ? actEmptyDispenser : actGoDispIncassation;
            ActionBinding::Bind(btnDispIncassation, collect);
            btnDispIncassation->setText(collect->text());
            const int count = d->GetCassetteCount();
            const auto show = [d](int index, QLabel *caption, QLabel *stat) {
                const TCassetteStat *c = d->GetCassette(quint8(index));
                caption->setEnabled(c != nullptr);
                if (!c)
                    return;
                const int available = c->GetAvailable();
                stat->setText(QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6")
                                  .arg(c->Nominal)
                                  .arg(c->Loaded)
                                  .arg(c->Dispensed)
                                  .arg(c->Rejected)
                                  .arg(available)
                                  .arg(qint64(available) * c->Nominal));
            };
            if (count >= 1)
                show(0, lblDispStatCap0, lblDispStat0);
            else
                lblDispStatCap0->setEnabled(false);
            if (count >= 2)
                show(1, lblDispStatCap1, lblDispStat1);
            else
                lblDispStatCap1->setEnabled(false);
        }
    }
    TCustomBillValidator *acceptor = office ? office->BillAcceptor() : nullptr;
    actGoBillIncassation->setEnabled(acceptor != nullptr);
    actGoBillOptions->setEnabled(acceptor != nullptr);
    if (acceptor && acceptor->Stat) {
        const TBillStat &s = *acceptor->Stat;
        lblBillStat->setText(QStringLiteral("%1\n%2\n%3\n%4").arg(s.Count).arg(s.Sum).arg(s.MaxCount).arg(s.SumLimit));
    }
    UpdateUncertain();
}

// --------------------------------------------------------------- what waits for the operator's check

void TOperatorScreens::UpdateUncertain()
{
    m_uncertain.clear();
    TKioskOffice *office = Office();
    if (office)
        for (const TUncertainOutcome &u : office->UncertainOutcomes())
            // A payout is settled at the cassettes, which a form without the dispenser has no page for.
            if (u.Kind == TUncertainOutcome::Note || m_features.Dispenser)
                m_uncertain << u;
    lstUncertain->clear();
    for (const TUncertainOutcome &u : m_uncertain)
        lstUncertain->addItem(UncertainLine(u));
    const bool any = !m_uncertain.isEmpty();
    lblUncertain->setText(office && office->DispenserHeld()
                              ? QStringLiteral("Ожидают проверки оператора (выплаты остановлены до проверки)")
                              : QStringLiteral("Ожидают проверки оператора"));
    lblUncertain->setVisible(any);
    lstUncertain->setVisible(any);
    btnGoSettleUncertain->setVisible(any);
    lstUncertain->setCurrentRow(any ? 0 : -1);
    actGoSettleUncertain->setEnabled(any);
}

void TOperatorScreens::actGoSettleUncertainExecute()
{
    const int row = lstUncertain->currentRow();
    if (row < 0 || row >= m_uncertain.size())
        return;
    m_settling = m_uncertain[row];
    const bool note = m_settling.Kind == TUncertainOutcome::Note;
    const QString amount = Roubles(m_settling.Amount);
    if (note) {
        lblSettleTitle->setText(QStringLiteral("Неподтвержденная купюра %1 руб.").arg(amount));
        lblSettleInfo->setText(
            QStringLiteral("%1\n\nПересчитайте купюры в кассете купюроприемника до ее инкассации. Счетчик этой купюры не "
                           "учитывает: купюра этого номинала сверх счетчика и есть неподтвержденная.")
                .arg(UncertainLine(m_settling)));
    } else {
        lblSettleTitle->setText(QStringLiteral("Неподтвержденная выдача %1 руб.").arg(amount));
        lblSettleInfo->setText(
            QStringLiteral("%1\n\nПересчитайте купюры в кассетах диспенсера до их заправки. Счетчики эту выдачу не "
                           "учитывают: чего в кассетах не хватает сверх счетчиков, то выдано (от 0 до %2 руб.).")
                .arg(UncertainLine(m_settling), amount));
    }
    btnNoteFound->setVisible(note);
    btnNoteNotFound->setVisible(note);
    for (QWidget *w : {static_cast<QWidget *>(lblPaidAmount), static_cast<QWidget *>(edtPaidAmount),
                       static_cast<QWidget *>(kbdPaidAmount), static_cast<QWidget *>(btnPayoutPaid),
                       static_cast<QWidget *>(btnPayoutNotPaid)})
        if (w)
            w->setVisible(!note);
    if (edtPaidAmount) {
        edtPaidAmount->setText(QStringLiteral("0"));
        kbdPaidAmountKeyClick(-1);
    }
    m_host.Form->ShowPage(pgSettleUncertain);
}

qint64 TOperatorScreens::PaidAmount() const
{
    const int roubles = edtPaidAmount ? IncassationInput::ReadValue(edtPaidAmount->text()) : -1;
    return roubles < 0 ? -1 : qint64(roubles) * 100;
}

void TOperatorScreens::kbdPaidAmountKeyClick(int key)
{
    if (!edtPaidAmount)
        return;
    if (key >= 0)
        edtPaidAmount->setText(IncassationInput::CountAfterKey(edtPaidAmount->text(), key, 7));
    // Nothing paid is "Не выдано"; more than was in question cannot have left the dispenser.
    const qint64 paid = PaidAmount();
    actPayoutPaid->setEnabled(paid > 0 && paid <= m_settling.Amount);
}

void TOperatorScreens::SettleUncertain(const std::function<bool(TKioskOffice *)> &settle, const QString &text)
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    QString outcome;
    try {
        // False: a late report of the device or another look settled it meanwhile.
        outcome = settle(office) ? text : QStringLiteral("Операция уже проверена или не найдена");
    } catch (const std::exception &e) {
        Log(QStringLiteral("Ошибка при проверке операции #%1: ").arg(m_settling.ID) + ExceptionText(e));
        outcome = QStringLiteral("Ошибка при проверке операции: ") + ExceptionText(e);
    }
    Notice(outcome, m_host.SystemMenu);
}

void TOperatorScreens::actNoteFoundExecute()
{
    if (m_settling.Kind == TUncertainOutcome::Note)
        SettleUncertain([id = m_settling.ID](TKioskOffice *office) { return office->SettleUncertainNote(id, true); },
                        QStringLiteral("Купюра %1 руб. учтена в кассете").arg(Roubles(m_settling.Amount)));
}

void TOperatorScreens::actNoteNotFoundExecute()
{
    if (m_settling.Kind == TUncertainOutcome::Note)
        SettleUncertain([id = m_settling.ID](TKioskOffice *office) { return office->SettleUncertainNote(id, false); },
                        QStringLiteral("Купюра %1 руб. отмечена как не найденная").arg(Roubles(m_settling.Amount)));
}

void TOperatorScreens::actPayoutPaidExecute()
{
    const qint64 paid = PaidAmount();
    if (m_settling.Kind == TUncertainOutcome::Payout && paid > 0 && paid <= m_settling.Amount)
        SettleUncertain(
            [id = m_settling.ID, paid](TKioskOffice *office) { return office->SettleUncertainPayout(id, qint32(paid)); },
            QStringLiteral("Выдача учтена: выдано %1 руб. из %2 руб.").arg(Roubles(paid), Roubles(m_settling.Amount)));
}

void TOperatorScreens::actPayoutNotPaidExecute()
{
    if (m_settling.Kind == TUncertainOutcome::Payout)
        SettleUncertain([id = m_settling.ID](TKioskOffice *office) { return office->SettleUncertainPayout(id, 0); },
                        QStringLiteral("Выдача %1 руб. отмечена как не выданная").arg(Roubles(m_settling.Amount)));
}

// --------------------------------------------------------------- collections

TOperatorScreens::TIncassationOutcome TOperatorScreens::DoIncassation(int kinds, quint16 upperNominal, quint16 upperCount,
                                                                      quint16 lowerNominal, quint16 lowerCount)
{
    TIncassationOutcome outcome;
    TKioskOffice *office = Office();
    if (!office || (kinds & (KindCashbox | KindUpper | KindLower)) == 0)
        return outcome;
    TIncassationResult &r = outcome.Result;
    // Each booking stands on its own: one that fails is told, and the others still happen.
    const auto book = [&](const QString &what, TIncassationRecord &record, const std::function<void()> &run) {
        try {
            run();
        } catch (const std::exception &e) {
            record.id = -1;
            outcome.Failures << what + QStringLiteral(": ") + ExceptionText(e);
        }
    };
    if (kinds & KindCashbox) {
        r.Cashbox = true;
        book(QStringLiteral("Ошибка при инкассации купюроприемника"), r.CashboxRecord,
             [&] { office->ClearBillAcceptor(r.CashboxRecord); });
    }
    if (kinds & KindUpper) {
        r.Upper = true;
        r.UpperNominal = upperNominal;
        r.UpperCount = upperCount;
        book(QStringLiteral("Ошибка при загрузке верхней кассеты"), r.UpperRecord,
             [&] { office->LoadCassette(0, upperNominal, r.UpperRecord, upperCount); });
    }
    if (kinds & KindLower) {
        r.Lower = true;
        r.LowerNominal = lowerNominal;
        r.LowerCount = lowerCount;
        book(QStringLiteral("Ошибка при загрузке нижней кассеты"), r.LowerRecord,
             [&] { office->LoadCassette(1, lowerNominal, r.LowerRecord, lowerCount); });
    }
    m_host.Form->PrintLines(
        Receipts::Incassation(r, office->IOManager()->TerminalNumber(), m_features.FixedReceiptLabels));
    return outcome;
}

void TOperatorScreens::actGoBillIncassationExecute()
{
    TKioskOffice *office = Office();
    TCustomBillValidator *acceptor = office ? office->BillAcceptor() : nullptr;
    if (acceptor && acceptor->Stat && (acceptor->Stat->Count != 0 || acceptor->Stat->Sum != 0))
        m_host.Form->AskQuestion(QStringLiteral("Вы действительно хотите провести\nинкассацию (обнуление) купюроприемника?"),
                                 QStringLiteral("Да"), actBillIncassation, QStringLiteral("Отмена"), m_host.GoSystemMenu);
    else
        Notice(QStringLiteral("Купюроприемник пуст"), m_host.SystemMenu);
}

void TOperatorScreens::actBillIncassationExecute()
{
    TKioskOffice *office = Office();
    TCustomBillValidator *acceptor = office ? office->BillAcceptor() : nullptr;
    if (!acceptor || !acceptor->Stat) {
        Notice(QStringLiteral("Купюроприемник отсутсвует"), m_host.SystemMenu);
        return;
    }
    if (acceptor->Stat->Count == 0 && acceptor->Stat->Sum == 0) {
        Notice(QStringLiteral("Купюроприемник пуст"), m_host.SystemMenu);
        return;
    }
    const TIncassationOutcome outcome = DoIncassation(KindCashbox, 0, 0, 0, 0);
    Notice(outcome.Failures.isEmpty() ? QStringLiteral("Инкассация купюроприемника выполнена") : outcome.Failures.join(u'\n'),
           m_host.SystemMenu);
}

void TOperatorScreens::actGoBillOptionsExecute()
{
    // The form prepares the frame from the acceptor's counter, or does nothing without one.
    m_host.ShowScreen(m_host.BillOptions);
}

void TOperatorScreens::BillOptionsClosed(TfrmBillOptions *frame, int result)
{
    frame->HideFrame();
    if (result < 0) {
        m_host.ShowScreen(m_host.SystemMenu);
        return;
    }
    TKioskOffice *office = Office();
    TBillStat *stat = office && office->BillAcceptor() ? office->BillAcceptor()->Stat.get() : nullptr;
    bool saved = false;
    if (stat) {
        try {
            const int limit = frame->BillLimit();
            if (limit > 0xFFFF)
                throw EKioskOffice(QStringLiteral("Лимит купюр %1 больше 65535").arg(limit));
            stat->MaxCount = quint16(limit);
            stat->SumLimit = frame->BillSumLimit();
            stat->Save();
            saved = true;
        } catch (const std::exception &e) {
            Log(QStringLiteral("Ошибка при сохранении настроек купюроприемника: ") + ExceptionText(e));
            try {
                stat->Load();
            } catch (const std::exception &again) {
                Log(QStringLiteral("Ошибка при чтении настроек купюроприемника: ") + ExceptionText(again));
            }
        }
    }
    Notice(saved ? QStringLiteral("Настройки сохранены") : QStringLiteral("Ошибка при сохранении настроек"), m_host.SystemMenu);
}

// --------------------------------------------------------------- the dispenser's cassettes

QPushButton *TOperatorScreens::Toggle(int cassette) const
{
    return cassette == 0 ? btnUpperCassetteEnable : btnLowerCassetteEnable;
}

QLineEdit *TOperatorScreens::NominalEdit(int cassette) const
{
    return cassette == 0 ? edtIncassNominal0 : edtIncassNominal1;
}

QLineEdit *TOperatorScreens::CountEdit(int cassette) const
{
    return cassette == 0 ? edtIncassCount0 : edtIncassCount1;
}

bool TOperatorScreens::Selected(int cassette) const
{
    const QPushButton *toggle = Toggle(cassette);
    return toggle->isEnabled() && toggle->isChecked();
}

QString TOperatorScreens::WrongValueText(int cassette) const
{
    return cassette == 0 ? QStringLiteral("Неверное значение для верхней кассеты")
                         : QStringLiteral("Неверное значение для нижней кассеты");
}

void TOperatorScreens::FillNominalKeys(TTouchKeyboard *board)
{
    const TKioskOffice *office = Office();
    const QList<int> nominals = office ? office->Options()->IniOptions.Nominals : QList<int>();
    const QList<QRect> places = IncassationInput::NominalKeyGrid(int(nominals.size()), board->size());
    QList<TTouchKey> keys;
    for (int i = 0; i < places.size(); ++i) {
        TTouchKey key;
        key.Caption = QString::number(nominals[i]);
        key.KeyValue = 0;
        key.X = places[i].x();
        key.Y = places[i].y();
        key.Width = places[i].width();
        key.Height = places[i].height();
        key.Color = ColorFromBgr(10013878);
        key.ColorDown = ColorFromBgr(5995117);
        key.TextColor = key.TextColorDown = Qt::black;
        keys.append(key);
    }
    board->SetKeys(keys);
}

void TOperatorScreens::PrepareCassettes(bool setNominals)
{
    TKioskOffice *office = Office();
    TCustomDispenser *d = office ? office->Dispenser() : nullptr;
    const int count = d ? d->GetCassetteCount() : 0;
    const bool capacity = d && d->HasTotalCapacity();
    for (int i = 0; i < 2; ++i) {
        QPushButton *toggle = Toggle(i);
        TTouchKeyboard *pad = i == 0 ? kbdIncassation0 : kbdIncassation1;
        const TCassetteStat *c = d && i < count ? d->GetCassette(quint8(i)) : nullptr;
        toggle->setVisible(!setNominals);
        toggle->setEnabled(c != nullptr);
        pad->setVisible(!setNominals || capacity);
        if (c) {
            FillNominalKeys(i == 0 ? kbdNominal0 : kbdNominal1);
            NominalEdit(i)->setText(QString::number(c->Nominal));
        } else {
            NominalEdit(i)->setText(QStringLiteral("0"));
        }
        if (setNominals) {
            const int maximum = c ? (d->HasCassetteCapacity() ? d->GetCassetteCapacity(quint8(i)) : c->MaxCount) : 0;
            CountEdit(i)->setText(QString::number(maximum));
            toggle->setChecked(c != nullptr);
        } else {
            CountEdit(i)->setText(QStringLiteral("0"));
            // One cassette is the one to load; of two, the operator picks.
            toggle->setChecked(c != nullptr && i == 0 && count == 1);
        }
    }
    const QString countCaption = setNominals ? QStringLiteral("Макс.количество") : QStringLiteral("Количество");
    lblDispIncassCount0->setText(countCaption);
    lblDispIncassCount1->setText(countCaption);
    lblDispIncassTitle->setText(setNominals ? QStringLiteral("Настройка номиналов принимаемых купюр")
                                            : QStringLiteral("Инкассация (заправка) диспенсера"));
    QAction *next = setNominals ? actDispSetNominals : actDispIncassation;
    ActionBinding::Bind(btnDispIncassationNext, next);
    btnDispIncassationNext->setText(next->text());
    btnCassetteEnableClick(btnUpperCassetteEnable);
    btnCassetteEnableClick(btnLowerCassetteEnable);
    UpdateIncassationSums();
    m_host.Form->ShowPage(pgDispIncassation);
}

void TOperatorScreens::PrepareDispIncassation()
{
    if (pgDispIncassation)
        PrepareCassettes(false);
}

void TOperatorScreens::PrepareSetNominals()
{
    if (pgDispIncassation)
        PrepareCassettes(true);
}

void TOperatorScreens::UpdateIncassationSums()
{
    lblIncassSum0->setText(IncassationInput::SumText(edtIncassNominal0->text(), edtIncassCount0->text()));
    lblIncassSum1->setText(IncassationInput::SumText(edtIncassNominal1->text(), edtIncassCount1->text()));
}

void TOperatorScreens::kbdNominalKeyClick(int cassette, int key)
{
    TTouchKeyboard *board = cassette == 0 ? kbdNominal0 : kbdNominal1;
    if (Office() && Office()->Dispenser() && key >= 0 && key < board->KeyCount())
        NominalEdit(cassette)->setText(board->Key(key).Caption);
    UpdateIncassationSums();
}

void TOperatorScreens::kbdIncassationKeyClick(int cassette, int key)
{
    if (Office() && Office()->Dispenser())
        CountEdit(cassette)->setText(IncassationInput::CountAfterKey(CountEdit(cassette)->text(), key));
    UpdateIncassationSums();
}

void TOperatorScreens::btnCassetteEnableClick(QPushButton *toggle)
{
    const bool down = toggle->isChecked();
    toggle->setProperty(kImageIndex, !toggle->isEnabled() ? 2 : down ? 1 : 0);
    QGroupBox *group = ActionBinding::Tag(toggle) == 0 ? grbUpperCassette : grbLowerCassette;
    EnableControls(group, down, true);
    actDispIncassation->setEnabled(Selected(0) || Selected(1));
}

void TOperatorScreens::actGoDispIncassationExecute()
{
    m_host.ShowScreen(m_host.DispIncassation);
}

void TOperatorScreens::actDispIncassationExecute()
{
    QStringList errors;
    int kinds = 0;
    int values[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i) {
        if (!Selected(i))
            continue;
        const int nominal = IncassationInput::ReadValue(NominalEdit(i)->text());
        const int count = IncassationInput::ReadValue(CountEdit(i)->text());
        if (!IncassationInput::ValidCassette(nominal, count)) {
            errors << WrongValueText(i);
            continue;
        }
        values[i][0] = nominal;
        values[i][1] = count;
        kinds |= i == 0 ? KindUpper : KindLower;
    }
    if (kinds == 0) {
        if (!errors.isEmpty())
            Notice(errors.join(u'\n'), m_host.DispIncassation);
        return;
    }
    TKioskOffice *office = Office();
    if (!office || !office->Dispenser()) {
        Notice(QStringLiteral("Диспенсер отсутствует"), m_host.SystemMenu);
        return;
    }
    const TIncassationOutcome outcome =
        DoIncassation(kinds, quint16(values[0][0]), quint16(values[0][1]), quint16(values[1][0]), quint16(values[1][1]));
    // What went wrong with one cassette stays on the notice beside the other's success.
    errors << outcome.Failures;
    const bool anyBooked = (outcome.Result.Upper && outcome.Result.UpperRecord.id >= 0) ||
                           (outcome.Result.Lower && outcome.Result.LowerRecord.id >= 0);
    if (anyBooked)
        errors << QStringLiteral("Инкассация диспенсера выполнена");
    Notice(errors.join(u'\n'), m_host.SystemMenu);
}

void TOperatorScreens::actEmptyDispenserExecute()
{
    TKioskOffice *office = Office();
    TCustomDispenser *d = office ? office->Dispenser() : nullptr;
    if (d && d->CanEmpty()) {
        d->Empty();
        UpdateSystemStats();
    }
}

void TOperatorScreens::actGoDispSetNominalsExecute()
{
    TKioskOffice *office = Office();
    TCustomDispenser *d = office ? office->Dispenser() : nullptr;
    if (d && d->GetAvailableSum() != 0)
        Notice(QStringLiteral("Нельзя установливать номиналы купюр, сначала сделайте очистку стекера выплат."),
               m_host.SystemMenu);
    else
        m_host.ShowScreen(m_host.SetNominals);
}

void TOperatorScreens::actDispSetNominalsExecute()
{
    TKioskOffice *office = Office();
    TCustomDispenser *d = office ? office->Dispenser() : nullptr;
    int nominal[2] = {0, 0};
    int maximum[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!Toggle(i)->isChecked())
            continue;
        nominal[i] = IncassationInput::ReadValue(NominalEdit(i)->text());
        maximum[i] = IncassationInput::ReadValue(CountEdit(i)->text());
    }
    if (d && d->HasTotalCapacity() && maximum[0] + maximum[1] != d->GetTotalCapacity()) {
        Notice(QStringLiteral("Общее максимальное количество купюр должно быть равным %1-ти шт.").arg(d->GetTotalCapacity()),
               m_host.SetNominals);
        return;
    }
    QStringList errors;
    for (int i = 0; i < 2 && d; ++i) {
        if (!Selected(i))
            continue;
        if (!IncassationInput::ValidCassette(nominal[i], maximum[i])) {
            errors << WrongValueText(i);
            continue;
        }
        d->SetCassetteWithMax(quint8(i), quint16(nominal[i]), 0, quint16(maximum[i]));
    }
    // A wrong value stays on the screen; the cassette that was right is set all the same.
    if (errors.isEmpty())
        m_host.ShowScreen(m_host.SystemMenu);
    else
        Notice(errors.join(u'\n'), m_host.SystemMenu);
}

// --------------------------------------------------------------- printer

void TOperatorScreens::btnGoPrinterTestClick()
{
    TKioskOffice *office = Office();
    TKioskPrinter *printer = office ? office->Printer() : nullptr;
    const int back = m_host.CurrentScreen();
    if (printer && !printer->Enabled())
        Notice(QStringLiteral("Печать чеков отключена в настройках"), back);
    else if (!printer || !printer->PrinterPresent)
        Notice(QStringLiteral("Принтер отсутствует"), back);
    else
        m_host.Form->AskQuestion(QStringLiteral("Обнаружен принтер %1\nХотите напечать пробный чек?").arg(printer->PrinterName),
                                 QStringLiteral("Да"), actTestPrint, QStringLiteral("Нет"), m_host.GoSystemMenu);
}

void TOperatorScreens::actTestPrintExecute()
{
    TKioskOffice *office = Office();
    TKioskPrinter *printer = office ? office->Printer() : nullptr;
    if (printer) {
        QStringList lines{QStringLiteral("Терминал #%1").arg(office->IOManager()->TerminalNumber())};
        try {
            printer->PrintTestPage(lines);
        } catch (const std::exception &e) {
            // A printer that fails is the operator's news, not a reason to restart the kiosk.
            Log(QStringLiteral("[Printer] ") + ExceptionText(e));
            Notice(QStringLiteral("Ошибка печати: ") + ExceptionText(e), m_host.CurrentScreen());
            return;
        }
    }
    m_host.ShowScreen(m_host.CurrentScreen());
}

// --------------------------------------------------------------- system login and password

void TOperatorScreens::actGoOptionsExecute()
{
    if (m_host.RestartIdle)
        m_host.RestartIdle();
    m_host.Form->ShowPage(pgSystemOptions);
}

void TOperatorScreens::actChangeSystemPassExecute()
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    const QString current = edtCPOld->text();
    const QString next = edtCPNew->text();
    QString text;
    if (!office->CheckSystemCredentials(m_host.ServiceLogin(), current))
        text = QStringLiteral("Неверный текущий пароль");
    else if (next.size() < 6)
        text = QStringLiteral("Длина нового пароля не должна быть менее 6-ти символов");
    else if (next != edtCPConf->text())
        text = QStringLiteral("Новый пароль и его подтверждения не совпадают");
    else
        switch (office->ChangeSystemPassword(current, next)) {
        case 0: text = QStringLiteral("Пароль изменен"); break;
        case -1: text = QStringLiteral("Неверный текущий пароль"); break;
        case -3:
            text = QStringLiteral("Длина нового пароля не должна превышать %1 символов").arg(TKioskOffice::SystemPasswordLength);
            break;
        default: text = QStringLiteral("Ошибка базы данных"); break;
        }
    Notice(text, m_host.SystemMenu);
}

void TOperatorScreens::actChangeSystemLoginExecute()
{
    TKioskOffice *office = Office();
    if (!office || !edtCLOld)
        return;
    const QString current = edtCLOld->text();
    const QString next = edtCLNew->text();
    QString text;
    if (!office->CheckSystemLogin(current))
        text = QStringLiteral("Неверный текущий логин");
    else if (next.size() < 6)
        text = QStringLiteral("Длина нового логина не должна быть менее 6-ти символов");
    else if (next != edtCLConf->text())
        text = QStringLiteral("Новый логин и его подтверждения не совпадают");
    else
        switch (office->ChangeSystemLogin(current, next)) {
        case 0:
            text = QStringLiteral("Логин изменен");
            // The session goes on under the new login, so that the password can be changed next.
            if (m_host.SetServiceLogin)
                m_host.SetServiceLogin(next);
            break;
        case -1: text = QStringLiteral("Неверный текущий логин"); break;
        case -3:
            text = QStringLiteral("Длина нового логина не должна превышать %1 символов").arg(TKioskOffice::SystemLoginLength);
            break;
        default: text = QStringLiteral("Ошибка базы данных"); break;
        }
    Notice(text, m_host.SystemMenu);
}

// --------------------------------------------------------------- registration

void TOperatorScreens::actGoSelfRegisterExecute()
{
    m_host.Form->ShowPage(pgKioskRegister);
}

void TOperatorScreens::actSelfRegistrationExecute()
{
    TKioskOffice *office = Office();
    if (!office || !office->IsConnected()) {
        Notice(QStringLiteral("Нет связи с сервером"), m_host.CurrentScreen());
        return;
    }
    // The server's answer comes back as its event and is shown then.
    if (office->SelfRegister(edtSlfRegLogin->text(), edtSlfRegPassword->text(), edtSlfRegComment->text()) != 0)
        Notice(QStringLiteral("Не удалось определить идентификатор терминала"), m_host.CurrentScreen());
}

// --------------------------------------------------------------- unlocking

void TOperatorScreens::actGoUnlockWindowsExecute()
{
    m_host.Form->ShowPage(pgUnlockWindows);
}

void TOperatorScreens::actUnlockWindowsExecute()
{
    TKioskOffice *office = Office();
    if (!office)
        return;
    // Only a machine whose every value was put back is rebooted; else the
    // operator learns that the unlock did not take.
    if (!office->UnlockWindows()) {
        Notice(QStringLiteral("Не удалось разблокировать операционную систему"), m_host.SystemMenu);
        return;
    }
    Notice(QStringLiteral("Успешно"), m_host.SystemMenu);
    m_host.Form->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(ulong(UnlockRebootPauseMs));
    RebootWindows();
}
