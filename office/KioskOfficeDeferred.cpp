// The office's side of the deferred commands and the lock-down, and the
// wiring of the device, link and uploader events that money out, the
// collections and the deferred commands use.
#include "KioskOffice.h"

#include "DataUploader.h"
#include "DeferredCommands.h"
#include "DeviceInterfaces.h"
#include "DeviceReports.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "Platform.h"
#include "ServerCfg.h"
#include "WindowsLockdown.h"

#include <QCoreApplication>
#include <QDir>

// Builds the lock-down and the deferred commands and connects the device, link and uploader events
// to this office. DataBase, Uploader, IOManager and Options are dereferenced here, so they must
// exist before the call. The handlers capture this, so the office has to outlive whatever may
// still raise them.
void TKioskOffice::WireMoneyOutAndReports(const QString &dataDir)
{
    m_journalFile = QDir(dataDir).filePath(QStringLiteral("payout.journal"));
    // A blank record of full size gives the first SendDeviceStatus something of equal length to
    // compare with.
    LastDeviceStatus = QByteArray(DeviceStatusRecord::Size, '\0');
    const QString program = platform::Platform().CurrentExecutable();
    // Created before Deferred, which takes the lock-down by dereference in its constructor.
    Lockdown = std::make_unique<TWindowsLockdown>(program, [this](const QString &line) { Post(line); });
    Deferred = std::make_unique<TDeferredCommands>(*DataBase, *Uploader, *Lockdown,
                                                   [this](const QString &line) { Post(line); });
    Deferred->ProgramPath = program;
    Deferred->IniFileName = Options->IniOptions.FileName();
    Deferred->SendStatus = [this](const QByteArray &status) { IOManager->SendDeferredStatus(status, 0); };
    Deferred->TerminalNumber = [this] { return IOManager->TerminalNumber(); };
    // The office's own OnDeferredNotify is looked up at the moment of the event, so it may be
    // assigned after this wiring or stay empty.
    Deferred->OnDeferredNotify = [this] {
        if (OnDeferredNotify)
            OnDeferredNotify(this);
    };
    Deferred->QuitApplication = [] { QCoreApplication::quit(); };
    // A failure while handling a finished upload is logged and ends here, so it does not unwind
    // into the uploader.
    Uploader->OnDone = [this](TDataUploader *, const TUploadJob &job) {
        try {
            UploadDone(job);
        } catch (const std::exception &e) {
            LogException(e);
        }
    };
    // The status is filled through the reference, so the link has its answer as soon as the
    // handler returns.
    IOManager->OnDeferredCommand = [this](const QByteArray &request, QByteArray &status) {
        DeferredCommandReceived(request, status);
    };
    IOManager->OnIncassationAck = [this](const TIncassationAck &ack) { IncassationAck(ack); };

    // The acceptor and the dispenser are both optional; a kiosk without one skips its handlers.
    if (BillAcceptor)
        BillAcceptor->SetOnIdentified([this](TCustomBillValidator *sender) {
            try {
                BillAcceptorIdentified(sender);
            } catch (const std::exception &e) {
                LogException(e);
            }
        });
    if (Dispenser) {
        // The driver raises these from its own event dispatch: nothing may escape into it.
        Dispenser->OnDispensed = [this](TCustomDispenser *sender, qint32 amount) {
            try {
                DispenserDispensed(sender, amount);
            } catch (const std::exception &e) {
                LogException(e);
            }
        };
        Dispenser->OnError = [this](TCustomDispenser *sender, quint8 command, quint8 code) {
            try {
                DispenserError(sender, command, code);
            } catch (const std::exception &e) {
                LogException(e);
            }
        };
    }
}

void TKioskOffice::DeferredCommandReceived(const QByteArray &request, QByteArray &status)
{
    Deferred->CommandReceived(request, status);
}

void TKioskOffice::RunDeferredCommands()
{
    Deferred->RunDeferredCommands();
}

void TKioskOffice::UploadDone(const TUploadJob &job)
{
    Deferred->UploadDone(job);
}

bool TKioskOffice::LockWindows()
{
    return Lockdown->LockWindows();
}

bool TKioskOffice::UnlockWindows()
{
    return Lockdown->UnlockWindows();
}

bool TKioskOffice::IsWindowsLocked()
{
    return Lockdown->IsWindowsLocked();
}
