#include "KioskProcess.h"

#include "EventWait.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QUuid>

TKioskProcess::TKioskProcess(const QString &executable, const QString &folder) : m_folder(folder)
{
    m_exe = QDir(folder).filePath(QStringLiteral("tervane_") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    QFile::copy(executable, m_exe);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { ReadErrors(); });
}

TKioskProcess::~TKioskProcess()
{
    Stop();
}

QString TKioskProcess::MainFormIni(quint16 serverPort, const QString &validatorPort, const QString &terminal)
{
    return QStringLiteral("[Options]\r\nTerminal=%3\r\nForceMac=00-11-22-33-44-55\r\nBillValidator=cashcode\r\n"
                          "BillCom=3\r\nDispCom=0\r\n[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                          "[View]\r\nWidth=1024\r\nHeight=768\r\n[Ports]\r\nCOM3=%2\r\n")
        .arg(serverPort)
        .arg(validatorPort)
        .arg(terminal);
}

bool TKioskProcess::WriteIni(const QString &text)
{
    QFile ini(m_exe + QStringLiteral(".ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return ini.write(TextCodec::ToAnsi(text)) >= 0;
}

bool TKioskProcess::Start(const QStringList &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("TERVANE_TRACE"), QStringLiteral("1"));
    // No message box may wait for a touch that never comes.
    e.insert(QStringLiteral("TERVANE_MODAL_TIMEOUT_MS"), QStringLiteral("3000"));
    for (const QString &entry : env) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq > 0)
            e.insert(entry.left(eq), entry.mid(eq + 1));
    }
    m_process.setProcessEnvironment(e);
    m_process.setProgram(m_exe);
    m_process.setWorkingDirectory(m_folder);
    m_process.start();
    return m_process.waitForStarted(5000);
}

bool TKioskProcess::WaitMark(const QString &mark, int timeoutMs)
{
    return WaitUntil([&] { return m_marks.contains(mark) || m_process.state() == QProcess::NotRunning; }, timeoutMs) &&
           m_marks.contains(mark);
}

void TKioskProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    ReadErrors();
}

void TKioskProcess::ReadErrors()
{
    const QByteArray data = m_process.readAllStandardError();
    m_errors += QString::fromLocal8Bit(data);
    m_partial += data;
    qsizetype nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_partial.left(nl));
        m_partial.remove(0, nl + 1);
        // "trace <ms> <mark>"
        const QStringList parts = line.split(u' ');
        if (parts.size() >= 3 && parts[0] == QLatin1String("trace")) {
            const QString mark = parts.mid(2).join(u' ');
            if (!m_marks.contains(mark))
                m_marks.insert(mark, parts[1].toLongLong());
        }
    }
}
