/*
 * Turns the Terminal value of the INI file into a form kind, has the factory build that form, and
 * records the result in the day log. All of it runs inside the constructor, so a caller can read
 * the outcome as soon as the object exists. The log opens only after the choice is made, so errors
 * met earlier are held in a local text and posted at the end. The run is to go on only when the
 * factory returned a form.
 */
#include "selectform.h"

#include "ErrorHandling.h"
#include "IniFile.h"
#include "KioskCfg.h"
#include "ModalMessage.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QWidget>

#include <cstdio>

TfrmSelector::TfrmSelector(const QString &iniFileName, const QString &logFolder, TFormFactory factory)
    : m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("frmSelector"));
    // Runs last because it calls m_factory, which the initializer list has filled by now.
    FormCreate(iniFileName, logFolder);
}

TfrmSelector::~TfrmSelector() = default;

TfrmSelector::TMainFormKind TfrmSelector::KindOf(const QString &terminal)
{
    const QString upper = terminal.toUpper();
    if (upper == QLatin1String("MAIN"))
        return TMainFormKind::Main;
    if (upper == QLatin1String("ALT"))
        return TMainFormKind::Alternate;
    return TMainFormKind::None;
}

QString TfrmSelector::KindName(TMainFormKind kind)
{
    switch (kind) {
    case TMainFormKind::Main: return QStringLiteral("TfrmMain");
    case TMainFormKind::Alternate: return QStringLiteral("TfrmAlternate");
    case TMainFormKind::None: break;
    }
    return QStringLiteral("none");
}

QString TfrmSelector::DayLogName(const QString &folder, const QDate &day)
{
    // For 21 December 2026 the name ends in logs/20261221.log, so names sort by date.
    return QDir(folder).filePath(QStringLiteral("logs/") + day.toString(QStringLiteral("yyyyMMdd")) +
                                 QStringLiteral(".log"));
}

void TfrmSelector::FormCreate(const QString &iniFileName, const QString &logFolder)
{
    QString terminal;
    QString loadError;
    try {
        TKioskIniOptions options(iniFileName);
        terminal = options.Terminal;
    } catch (const std::exception &e) {
        // A value out of its range elsewhere in the file must not hide the
        // form choice: the key is read on its own, and the bad value is named
        // in the day log (the office reports it again when it loads).
        loadError = QString::fromUtf8(e.what());
        std::fprintf(stderr, "%s\n", e.what());
        // If this read fails too, terminal stays empty, KindOf gives None and the wrong-parameter
        // path below is taken.
        try {
            terminal = TMemIniFile(iniFileName).ReadString(QStringLiteral("Options"), QStringLiteral("Terminal"), {});
        } catch (const std::exception &) {
        }
    }
    m_chosen = KindOf(terminal);

    if (m_chosen == TMainFormKind::None) {
        ShowModalMessage(QStringLiteral("Wrong ini param: 'Options/Terminal'"));
        m_keepRunning = false;
    } else if (m_factory) {
        m_form = m_factory(m_chosen);
        // A null form ends the run but leaves m_chosen set, so the log can still name the kind.
        m_keepRunning = m_form != nullptr;
    }

    // In every case, also after a wrong choice, the run gets its day log.
    QDir(logFolder).mkpath(QStringLiteral("logs"));
    if (!FileLog)
        FileLog = new TFileLog(DayLogName(logFolder, QDate::currentDate()));

    // FileLog is set by now, either by an earlier owner or just above, so the posts need no check.
    if (!loadError.isEmpty())
        FileLog->Post(QStringLiteral("[Start] ") + loadError);
    if (m_chosen == TMainFormKind::None)
        FileLog->Post(QStringLiteral("[Start] Wrong ini param: 'Options/Terminal'"));
    else if (!m_form)
        FileLog->Post(QStringLiteral("[Start] Выбрана главная форма %1; форма не создана, программа завершается")
                          .arg(KindName(m_chosen)));
    else
        FileLog->Post(QStringLiteral("[Start] Главная форма %1").arg(KindName(m_chosen)));
}
