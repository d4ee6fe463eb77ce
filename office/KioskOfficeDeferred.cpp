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

void TKioskOffice::WireMoneyOutAndReports()
{
    m_lastDeviceStatus = QByteArray(DeviceStatusRecord::Size, '\0');
    const QString program = platform::Platform().CurrentExecutable();
    m_lockdown = std::make_unique<TWindowsLockdown>(program, [this](const QString &line) { Post(line); });
    m_deferred = std::make_unique<TDeferredCommands>(*m_dataBase, *m_uploader, *m_lockdown,
                                                   [this](const QString &line) { Post(line); });
    m_deferred->ProgramPath = program;
    m_deferred->IniFileName = m_options->IniOptions.FileName();
    m_deferred->SendStatus = [this](const QByteArray &status) { m_ioManager->SendDeferredStatus(status, 0); };
    m_deferred->TerminalNumber = [this] { return m_ioManager->TerminalNumber(); };
    m_deferred->OnDeferredNotify = [this] {
        if (OnDeferredNotify)
            OnDeferredNotify(this);
    };
    m_deferred->QuitApplication = [] { QCoreApplication::quit(); };
    m_uploader->OnDone = [this](TDataUploader *, const TUploadJob &job) {
        try {
            UploadDone(job);
        } catch (const std::exception &e) {
            LogException(e);
        }
    };
    m_ioManager->OnDeferredCommand = [this](const QByteArray &request, QByteArray &status) {
        DeferredCommandReceived(request, status);
    };
    m_ioManager->OnIncassationAck = [this](const TIncassationAck &ack) { IncassationAck(ack); };

    if (m_billAcceptor)
        m_billAcceptor->SetOnIdentified([this](TCustomBillValidator *sender) {
            try {
                BillAcceptorIdentified(sender);
            } catch (const std::exception &e) {
                LogException(e);
            }
        });
    if (m_dispenser) {
        // The driver raises these from its own event dispatch: nothing may escape into it.
        m_dispenser->OnDispensed = [this](TCustomDispenser *sender, qint32 amount) {
            try {
                DispenserDispensed(sender, amount);
            } catch (const std::exception &e) {
                LogException(e);
            }
        };
        m_dispenser->OnError = [this](TCustomDispenser *sender, quint8 command, quint8 code) {
            try {
                DispenserError(sender, command, code);
            } catch (const std::exception &e) {
                LogException(e);
            }
        };
        // A progress that cannot be stored raises into the driver, which then keeps the command back.
        m_dispenser->OnPayoutProgress = [this](TCustomDispenser *sender, qint32 sent, qint32 confirmed) {
            DispenserProgress(sender, sent, confirmed);
        };
    }
}

void TKioskOffice::DeferredCommandReceived(const QByteArray &request, QByteArray &status)
{
    m_deferred->CommandReceived(request, status);
}

void TKioskOffice::RunDeferredCommands()
{
    m_deferred->RunDeferredCommands();
}

void TKioskOffice::UploadDone(const TUploadJob &job)
{
    m_deferred->UploadDone(job);
}

bool TKioskOffice::LockWindows()
{
    return m_lockdown->LockWindows();
}

bool TKioskOffice::UnlockWindows()
{
    return m_lockdown->UnlockWindows();
}

bool TKioskOffice::IsWindowsLocked()
{
    return m_lockdown->IsWindowsLocked();
}

bool TKioskOffice::RebootPending() const
{
    return m_deferred->RebootPending;
}

bool TKioskOffice::ElfSent() const
{
    return m_deferred->ElfSent;
}
