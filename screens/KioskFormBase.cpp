#include "KioskFormBase.h"

#include "ActionBinding.h"
#include "BillOptionsFrame.h"
#include "DeviceInterfaces.h"
#include "ScreenFonts.h"
#include "ErrorHandling.h"
#include "ExceptionHook.h"
#include "IOManage.h"
#include "IniFile.h"
#include "KioskFrame.h"
#include "KioskPrinter.h"
#include "MiscFunc.h"
#include "ModalMessage.h"
#include "Platform.h"
#include "StartupTrace.h"
#include "TMSUtils.h"
#include "TouchKeyboard.h"
#include "UpdateCheckerFrm.h"
#include "VariousUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

namespace {

QString DefaultIniFile()
{
    return platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini"));
}


QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

TKioskFormBase::TViewOptions TKioskFormBase::ReadViewOptions(const TMemIniFile &ini)
{
    const QString view = QStringLiteral("View");
    TViewOptions o;
    o.ShowKeyboard = ini.ReadBool(view, QStringLiteral("ShowKeyBoard"), o.ShowKeyboard);
    o.HeaderImageFile = ini.ReadString(view, QStringLiteral("HeaderImage"), QString());
    o.BodyImageFile = ini.ReadString(view, QStringLiteral("BodyImage"), QString());
    o.FormWidth = ini.ReadInteger(view, QStringLiteral("Width"), o.FormWidth);
    o.FormHeight = ini.ReadInteger(view, QStringLiteral("Height"), o.FormHeight);
    // A size below nothing cannot be a window; such a value keeps the default.
    if (o.FormWidth <= 0)
        o.FormWidth = TViewOptions().FormWidth;
    if (o.FormHeight <= 0)
        o.FormHeight = TViewOptions().FormHeight;
    return o;
}

TKioskFormBase::TKioskFormBase(const TKioskFormPlace &place, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_place(place)
{
    if (m_place.IniFile.isEmpty())
        m_place.IniFile = DefaultIniFile();
    if (m_place.AppDir.isEmpty())
        m_place.AppDir = platform::AppDir();
    if (m_place.Office.IniFile.isEmpty())
        m_place.Office.IniFile = m_place.IniFile;
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The receiver runs from the event loop, after the handler that caught the exception has returned.
    SetExceptionDetailReceiver(
        [this](const QString &where, const QString &className, const QString &message, const QString &what) {
            AppEventsException({where, className, message, what});
        });
}

TKioskFormBase::~TKioskFormBase()
{
    SetExceptionReceiver({});
    TKioskFormBase::FormClose();
}

bool TKioskFormBase::Offline() const
{
    return !m_office || m_office->Status() == ksOffline;
}

qint32 TKioskFormBase::UserCreditUdnm() const
{
    return m_office ? m_office->Balance() / 100 : 0;
}

qint32 TKioskFormBase::BillCreditUdnm() const
{
    return m_office ? m_office->PaymentSum() / 100 : 0;
}

bool TKioskFormBase::LoginEntered(const QString &login, const QString &password, bool serviceAllowed, int returnScreen)
{
    if (!m_office)
        return false;
    ShowInfo(QStringLiteral("Подождите. Идет проверка введенных данных..."), false, false);
    repaint();
    if (serviceAllowed && m_office->CheckSystemCredentials(login, password)) {
        ServiceSession = true;
        ServiceLogin = login;
        return true;
    }
    if (!Offline())
        m_office->UserLogin(login, password);
    else
        ShowInfoReturn(QStringLiteral("Отсутствует связь с сервером"), returnScreen, false);
    return false;
}

void TKioskFormBase::PaymentBack(int home)
{
    if (!m_office || BillCreditUdnm() != 0)
        return;
    if (m_office->ClosePayment() == 0)
        ShowScreenValue(home);
}

void TKioskFormBase::PaymentConfirm(int home)
{
    if (!m_office)
        return;
    QWidget *page = Notebook->currentWidget();
    if (BillCreditUdnm() > 0) {
        DepositedAmount = BillCreditUdnm();
        ShowInfo(QStringLiteral("Подождите. Идет обработка информации..."), false, false);
        repaint();
        if (m_office->ClosePayment() < 0)
            ShowPage(page);
    } else if (m_office->ClosePayment() == 0) {
        ShowScreenValue(home);
    }
}

bool TKioskFormBase::ShowBillOptions(TfrmBillOptions *frame)
{
    TCustomBillValidator *acceptor = m_office ? m_office->BillAcceptor() : nullptr;
    if (!acceptor)
        return false;
    ShowFrameOnDummy(frame);
    if (acceptor->Stat) {
        frame->SetBillLimit(acceptor->Stat->MaxCount);
        frame->SetBillSumLimit(int(acceptor->Stat->SumLimit));
    }
    frame->ShowFrame();
    return true;
}

QString TKioskFormBase::AppFile(const QString &name) const
{
    return QDir(m_place.AppDir).filePath(name);
}

void TKioskFormBase::BuildFrame()
{
    resize(DesignWidth, DesignHeight);
    setAutoFillBackground(true);
    setFont(PixelFont(16));

    imgHeader = new QLabel(this);
    imgHeader->setObjectName(QStringLiteral("imgHeader"));
    imgHeader->setGeometry(0, 0, DesignWidth, HeaderHeight);
    imgHeader->setScaledContents(true);
    lblHeaderMessage = new QLabel(this);
    lblHeaderMessage->setObjectName(QStringLiteral("lblHeaderMessage"));
    lblHeaderMessage->setGeometry(200, 30, 624, 40);
    lblHeaderMessage->setAlignment(Qt::AlignCenter);
    lblHeaderMessage->setFont(PixelFont(24));

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(0, HeaderHeight, DesignWidth, DesignHeight - HeaderHeight);

    actBack = MakeAction(QStringLiteral("actBack"), QStringLiteral("<< Назад"), [this] {
        QObject *control = ActionBinding::FiredBy();
        // An unknown sender goes home (screen 0 on both forms).
        ShowScreenValue(control ? quint8(ActionBinding::Tag(control)) : 0);
    });
    actGoMainMenu = MakeAction(QStringLiteral("actGoMainMenu"), QStringLiteral("Вернуться в меню"),
                               [this] { ShowScreenValue(0); });

    pgMessage = AddPage(QStringLiteral("Message"), QStringLiteral("imgMessage"));
    imgMessage = pgMessage->findChild<QLabel *>(QStringLiteral("imgMessage"));
    lblMessage = new QLabel(pgMessage);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setGeometry(62, 120, 900, 260);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setWordWrap(true);
    lblMessage->setFont(PixelFont(26, true));
    btnMessageBack = new QPushButton(pgMessage);
    btnMessageBack->setObjectName(QStringLiteral("btnMessageBack"));
    btnMessageBack->setGeometry(232, 440, 257, 89);
    btnMessageMenu = new QPushButton(pgMessage);
    btnMessageMenu->setObjectName(QStringLiteral("btnMessageMenu"));
    btnMessageMenu->setGeometry(535, 440, 257, 89);
    for (QPushButton *b : {btnMessageBack, btnMessageMenu}) {
        b->setFont(PixelFont(20, true));
        b->setFocusPolicy(Qt::NoFocus);
    }

    tmrReconnect = new QTimer(this);
    tmrReconnect->setObjectName(QStringLiteral("tmrReconnect"));
    tmrReconnect->setInterval(1000);
    connect(tmrReconnect, &QTimer::timeout, this, [this] { Guard(QStringLiteral("tmrReconnect"), [this] { tmrReconnectTimer(); }); });
    tmrWatchDog = new QTimer(this);
    tmrWatchDog->setObjectName(QStringLiteral("tmrWatchDog"));
    tmrWatchDog->setInterval(TWatchDogCadence::IntervalMs);
    connect(tmrWatchDog, &QTimer::timeout, this, [this] { Guard(QStringLiteral("tmrWatchDog"), [this] { tmrWatchDogTimer(); }); });

    // Created signalled; an event of that name that exists already is opened.
    try {
        m_watchDogEvent = platform::Platform().CreateNamedEvent(TWatchDogCadence::EventName, true, true);
    } catch (const std::exception &e) {
        if (FileLog)
            FileLog->Post(QStringLiteral("[WatchDog] %1").arg(QString::fromUtf8(e.what())));
    }

    IdleWatch = new TMouseWatch(30, true);
    IdleWatch->setParent(this);
    IdleWatch->setObjectName(QStringLiteral("IdleWatch"));
    IdleWatch->OnIdle = [this](TMouseWatch *) { Guard(QStringLiteral("IdleWatch"), [this] { IdleTimeout(); }); };

    UpdateChecker = new TUpdateCheckerForm(this);
    UpdateChecker->Silent = true;
}

QWidget *TKioskFormBase::AddPage(const QString &name, const QString &pictureName)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    page->resize(DesignWidth, DesignHeight - HeaderHeight);
    if (!pictureName.isEmpty()) {
        auto *picture = new QLabel(page);
        picture->setObjectName(pictureName);
        picture->setGeometry(0, 0, DesignWidth, DesignHeight - HeaderHeight);
        picture->setScaledContents(true);
        picture->lower();
        m_pagePictures.append(picture);
    }
    Notebook->addWidget(page);
    return page;
}

void TKioskFormBase::AddFramesPage()
{
    pgFrames = AddPage(QStringLiteral("Frames"), QString());
    grbDummy = new QGroupBox(pgFrames);
    grbDummy->setObjectName(QStringLiteral("grbDummy"));
    grbDummy->setFlat(true);
    grbDummy->setStyleSheet(QStringLiteral("QGroupBox { border: 0; margin: 0; padding: 0; }"));
    grbDummy->setGeometry(0, 0, DesignWidth, DesignHeight - HeaderHeight);
}

void TKioskFormBase::ShowFrameOnDummy(TBaseKioskFrame *frame)
{
    for (TBaseKioskFrame *other : grbDummy->findChildren<TBaseKioskFrame *>(QString(), Qt::FindDirectChildrenOnly))
        if (other != frame && other->isVisible())
            other->HideFrame();
    ShowPage(pgFrames);
}

void TKioskFormBase::WireFrame(TBaseKioskFrame *frame)
{
    frame->OnFrameClose = [this](TBaseKioskFrame *sender, int result) {
        Guard(QStringLiteral("FrameClosed"), [this, sender, result] { FrameClosed(sender, result); });
    };
}

void TKioskFormBase::kbdAuthKeyClick(TTouchKeyboard *board, int key)
{
    if (key != 53)
        return;
    LoadKeyboards(board && board->Tag() == 409 ? 1 : 0);
}

void TKioskFormBase::ShowPage(QWidget *page)
{
    if (page && Notebook->currentWidget() != page)
        Notebook->setCurrentWidget(page);
}

QString TKioskFormBase::PageName() const
{
    return Notebook && Notebook->currentWidget() ? Notebook->currentWidget()->objectName() : QString();
}

QWidget *TKioskFormBase::Page(const QString &name) const
{
    for (int i = 0; Notebook && i < Notebook->count(); ++i)
        if (Notebook->widget(i)->objectName() == name)
            return Notebook->widget(i);
    return nullptr;
}

void TKioskFormBase::SpreadBodyPicture()
{
    LoadPicture(imgHeader, m_view.HeaderImageFile, QStringLiteral("IMGTOP"), m_place.AppDir);
    if (m_pagePictures.isEmpty())
        return;
    LoadPicture(m_pagePictures.first(), m_view.BodyImageFile, QStringLiteral("IMGMAIN"), m_place.AppDir);
    const QPixmap body = m_pagePictures.first()->pixmap();
    for (QLabel *picture : m_pagePictures)
        if (picture != m_pagePictures.first())
            picture->setPixmap(body);
}

QPixmap TKioskFormBase::BodyPicture() const
{
    return m_pagePictures.isEmpty() ? QPixmap() : m_pagePictures.first()->pixmap();
}

void TKioskFormBase::LoadPicture(QLabel *picture, const QString &fileName, const QString &resourceName,
                                 const QString &baseDir)
{
    bool loaded = false;
    if (!fileName.isEmpty()) {
        const QString path = QFileInfo(fileName).isAbsolute() || baseDir.isEmpty() ? fileName
                                                                                   : QDir(baseDir).filePath(fileName);
        if (QFileInfo::exists(path)) {
            QImageReader reader(path);
            const QImage image = reader.read();
            if (!image.isNull()) {
                picture->setPixmap(QPixmap::fromImage(image));
                loaded = true;
            } else if (FileLog) {
                FileLog->Post(QStringLiteral("Не удается загрузить изображение '%1', исключение: EInvalidGraphic, с сообщением: %2")
                                  .arg(fileName, reader.errorString()));
            }
        } else if (FileLog) {
            FileLog->Post(QStringLiteral("Не удается найти файл изображения '%1'").arg(fileName));
        }
    }
    if (!loaded)
        picture->setPixmap(QPixmap(QStringLiteral(":/") + resourceName));
}

void TKioskFormBase::PostStartMessage()
{
    move(0, 0);
    // The borderless form takes exactly the configured size.
    setFixedSize(m_view.FormWidth, m_view.FormHeight);
    QMetaObject::invokeMethod(this, [this] { DeliverStartMessage(); }, Qt::QueuedConnection);
}

void TKioskFormBase::DeliverStartMessage()
{
    if (m_started)
        return;
    // The office takes a while to come up (database, devices): a shown window
    // gets its first frame on the screen first. A window that is never
    // painted (hidden, or no screen) waits a moment at most.
    if (isVisible() && !m_firstFramePainted && m_startDeferrals < 20) {
        ++m_startDeferrals;
        QTimer::singleShot(25, this, [this] { DeliverStartMessage(); });
        return;
    }
    m_started = true;
    Guard(QStringLiteral("StartMessage"), [this] { StartMessage(); });
}

bool TKioskFormBase::CreateOffice()
{
    try {
        m_office = std::make_unique<TKioskOffice>(false, true, m_place.Office);
    } catch (const std::exception &e) {
        m_office.reset();
        ShowModalMessage(MessageOf(e));
        QCoreApplication::quit();
        return false;
    }
    m_office->OnModalMessage = [](const QString &text) { ShowModalMessage(text); };
    return true;
}

void TKioskFormBase::WireOfficeEvents()
{
    TKioskOffice *office = m_office.get();
    office->OnServerEvent = [this](quint8 code, quint8 success, const QString &text) {
        Guard(QStringLiteral("OfficeServerEvent"), [=, this] { OfficeServerEvent(code, success, text); });
    };
    office->OnBillAccepted = [this](qint32 amount) {
        Guard(QStringLiteral("OfficeBillAccepted"), [=, this] { OfficeBillAccepted(amount); });
    };
    office->OnBillOrder = [this](const TLocalBillOrder &order) {
        Guard(QStringLiteral("OfficeBillOrder"), [&, this] { OfficeBillOrder(order); });
    };
    office->OnPayOrder = [this](const TLocalPayOrder &order) {
        Guard(QStringLiteral("OfficePayOrder"), [&, this] { OfficePayOrder(order); });
    };
    office->OnConnectionLost = [this](TKioskOffice *) {
        Guard(QStringLiteral("OfficeConnectionLost"), [this] { OfficeConnectionLost(); });
    };
    office->OnLogout = [this](TKioskOffice *) { Guard(QStringLiteral("OfficeLogout"), [this] { OfficeLogout(); }); };
    office->OnStatusChange = [](TKioskStatus) {};
}

void TKioskFormBase::FreeOffice()
{
    try {
        m_office.reset();
    } catch (...) {
        // The destructors' own errors must not stop the form's end.
        m_office.release();
    }
}

void TKioskFormBase::LoadKeyboardBoards(const QList<TTouchKeyboard *> &boards, const QList<TTouchKeyboard *> &shown,
                                        int lang)
{
    for (TTouchKeyboard *board : boards) {
        if (!board)
            continue;
        TRusEngKeyLayout::Load(board, lang);
        TAdvKeyboardLayout::Scale(board, ScaleX(), ScaleY());
    }
    for (TTouchKeyboard *board : shown)
        if (board)
            board->setVisible(m_view.ShowKeyboard);
}

void TKioskFormBase::ScaleForm()
{
    TControlsUtil::ScaleControls(this, ScaleX(), ScaleY());
    LoadKeyboards(0);
}

void TKioskFormBase::LoadKeyboardsAndScale()
{
    try {
        LoadKeyboards(0);
    } catch (const std::exception &e) {
        ShowInfo(QStringLiteral("Приложение вызвало ошибку '%1' с сообщением '%2'")
                     .arg(TLog::ClassNameOf(e), QString::fromUtf8(e.what())),
                 false, false);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    ScaleForm();
}

void TKioskFormBase::ShowInfo(const QString &text, bool showMenu, bool showBack)
{
    lblMessage->setText(text);
    // The actions' captions win over those set before binding, as the layout's links do.
    btnMessageBack->setText(QStringLiteral("<< Назад"));
    ActionBinding::Bind(btnMessageBack, actBack);
    btnMessageBack->setText(actBack->text());
    btnMessageBack->setVisible(showBack);
    ActionBinding::SetTag(btnMessageBack, -1);
    btnMessageMenu->setText(QStringLiteral("Вернуться в меню"));
    ActionBinding::Bind(btnMessageMenu, actGoMainMenu);
    btnMessageMenu->setText(actGoMainMenu->text());
    btnMessageMenu->setVisible(showMenu);
    ShowPage(pgMessage);
}

void TKioskFormBase::ShowInfoReturn(const QString &text, int returnScreen, bool showMenu)
{
    ShowInfo(text, showMenu, true);
    ActionBinding::SetTag(btnMessageBack, returnScreen);
}

void TKioskFormBase::AskQuestion(const QString &text, const QString &caption1, QAction *action1,
                                 const QString &caption2, QAction *action2)
{
    lblMessage->setText(text);
    ActionBinding::Bind(btnMessageBack, action1);
    btnMessageBack->setText(caption1);
    btnMessageBack->show();
    ActionBinding::Bind(btnMessageMenu, action2);
    btnMessageMenu->setText(caption2);
    btnMessageMenu->show();
    ShowPage(pgMessage);
}

void TKioskFormBase::PrintLines(const QStringList &lines)
{
    if (!m_office || !m_office->Printer())
        return;
    try {
        m_office->Printer()->PrintReceipt(lines, QString());
    } catch (const std::exception &e) {
        if (FileLog)
            FileLog->Post(QStringLiteral("[Printer] %1").arg(QString::fromUtf8(e.what())));
    }
}

TLinkState TKioskFormBase::LinkState() const
{
    TLinkState s;
    s.Connected = m_office->IsConnected();
    s.LoggedIn = m_office->Status() != ksOffline;
    s.TerminalAuthorized = m_office->IsTerminalAuthorized();
    return s;
}

void TKioskFormBase::tmrReconnectTimer()
{
    if (!m_office)
        return;
    const TReconnectStep step = Cadence.Tick(ReconnectPaused(), LinkState(), LoginFailureText);
    if (step.SetHeader)
        lblHeaderMessage->setText(step.Header);
    if (step.Repaint)
        repaint();
    if (step.ClearFailureText)
        LoginFailureText.clear();
    if (step.Connect)
        m_office->Connect();
    if (step.AuthorizeTerminal && m_office)
        m_office->AuthorizeTerminal();
    if (step.ReturnHome)
        ReturnToHome();
    if (!m_office)
        return;
    if (step.SendDeviceStatus)
        m_office->SendDeviceStatus();
    if (step.SendFillAlerts)
        m_office->SendFillAlerts();
    if (step.RunDeferredCommands)
        m_office->RunDeferredCommands();
}

void TKioskFormBase::tmrWatchDogTimer()
{
    if (!WatchDog)
        WatchDog = std::make_unique<TWatchDogCadence>(0, Now());
    const auto action = WatchDog->Tick(m_office != nullptr, m_office && m_office->IsConnected(), Now());
    if (action == TWatchDogCadence::TAction::Reboot) {
        if (FileLog)
            FileLog->Post(QStringLiteral("Нет связи с сервером %1 мин.: перезагрузка").arg(WatchDog->RebootMinutes()));
        RebootWindows();
        return;
    }
    if (m_watchDogEvent)
        m_watchDogEvent->Set();
}

bool TKioskFormBase::OperatorWorksOffline() const
{
    return ServiceSession && !(m_office && m_office->UserAuthorized());
}

void TKioskFormBase::OfficeConnectionLost()
{
    if (!m_office)
        return;
    LogOut();
    ReturnToHome();
    repaint();
    tmrReconnectTimer();
}

void TKioskFormBase::ConfigureCadence(bool runDeferred, bool showFailureText)
{
    const TKioskIniOptions &ini = m_office->Options()->IniOptions;
    TReconnectCadence::TConfig cadence;
    cadence.ReportStatusEnable = ini.ReportStatusEnable;
    cadence.ReportStatusInterval = ini.ReportStatusInterval;
    cadence.AlertInterval = ini.AlertInterval;
    cadence.RunDeferredCommands = runDeferred;
    cadence.ShowFailureText = showFailureText;
    Cadence.SetConfig(cadence);
}

void TKioskFormBase::HandOverToUpdater()
{
    if (!m_office)
        return;
    TIOManager *io = m_office->IOManager();
    UpdateChecker->StartUpdater(io->ResourceURL(), true, io->FromCache());
}

void TKioskFormBase::Guard(const QString &where, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        HandleUnhandledException(where, e);
    } catch (...) {
        HandleUnhandledException(where);
    }
}

QAction *TKioskFormBase::MakeAction(const QString &name, const QString &caption, const std::function<void()> &handler)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, name, handler] { Guard(name, handler); });
    return action;
}

void TKioskFormBase::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TKioskFormBase::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_firstFramePainted) {
        m_firstFramePainted = true;
        StartupTrace::Mark(QStringLiteral("first-frame"));
    }
}

void TKioskFormBase::FormClose()
{
    if (tmrReconnect)
        tmrReconnect->stop();
    if (tmrWatchDog)
        tmrWatchDog->stop();
    FreeOffice();
}
