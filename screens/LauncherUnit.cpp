#include "LauncherUnit.h"

#include "DesktopEntry.h"
#include "DownLoader.h"
#include "ErrorHandling.h"
#include "ExceptionHook.h"
#include "FileList.h"
#include "IniFile.h"
#include "IniFileWriter.h"
#include "MiscFunc.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>

namespace {
constexpr int kPumpSliceMs = 1000;
constexpr int kStartWaitMs = 5000;
constexpr int kKillWaitMs = 3000;
constexpr int kDefaultGamePort = 5000;
const QString kGameIni = QStringLiteral("Game.ini");
const QString kGameExecutable = QStringLiteral("Game.exe");

/// The file's MD5 as the list writes it: 32 upper-case hex digits; empty when unreadable.
QString UpperMd5(const QString &path) { return FileMd5Hex(path).toUpper(); }

/// The values of a section's "name=value" lines, in file order.
QStringList SectionValues(const TMemIniFile &ini, const QString &section)
{
    QStringList values;
    for (const QString &line : ini.ReadSectionValues(section)) {
        const qsizetype eq = line.indexOf(u'=');
        values << (eq < 0 ? QString() : line.mid(eq + 1));
    }
    return values;
}

/// Runs F; a failure of an owner's callback is handed to the one road for unhandled exceptions.
template <typename F> void Guarded(const char *where, F f)
{
    try {
        f();
    } catch (const std::exception &e) {
        HandleUnhandledException(QString::fromLatin1(where), e);
    } catch (...) {
        HandleUnhandledException(QString::fromLatin1(where));
    }
}
} // namespace

TLauncher::TLauncher() : m_downloader(std::make_unique<TDownLoader>())
{
    qputenv("exepath", QFile::encodeName(GetAppDir()));
    m_downloader->OnWorkBegin = [this](int size) {
        m_progress.FileSize = size;
        m_progress.FilePosition = 0;
        ReportProgress();
    };
    m_downloader->OnWork = [this](int position) {
        m_progress.FilePosition = position;
        ReportProgress();
    };
    m_downloader->OnDone = [this](int code) {
        m_lastCode = code;
        m_progress.FilePosition = 0;
    };
}

TLauncher::~TLauncher()
{
    if (m_downloader->Busy())
        m_downloader->Cancel();
}

void TLauncher::Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[Launcher] ") + text);
}

void TLauncher::ShowText(const QString &text)
{
    Log(text);
    if (OnShowMessage)
        OnShowMessage(text);
    else
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
}

int TLauncher::Run(const QString &login, const QString &password, int flags)
{
    m_cancel = false;
    if (m_busy)
        return 0;
    m_busy = true;
    m_login = login;
    m_password = password;
    int result = 0;
    try {
        if (!(flags & SkipInstall)) {
            result = -1;
            QString error;
            if (Install(error)) {
                result = 0;
            } else {
                m_cancel = true; // no start after a failed installation
                ShowText(error.isEmpty() ? QStringLiteral("Неизвестная ошибка при установке") : error);
            }
        }
        if (!(flags & SkipStart) && !m_cancel) {
            result = -2;
            QString error;
            if (StartGame(error))
                result = 0;
            else
                ShowText(error.isEmpty() ? QStringLiteral("Не удается запустить игру") : error);
        }
    } catch (const std::exception &e) {
        // A list that cannot be had or a bad install path is the player's
        // notice, not a reason to restart the kiosk.
        const auto *own = dynamic_cast<const Exception *>(&e);
        ShowText(own ? own->Message() : QString::fromUtf8(e.what()));
        m_cancel = true;
    }
    m_busy = false;
    return result;
}

void TLauncher::Cancel()
{
    if (!m_downloader->Busy())
        return;
    m_cancel = true;
    m_downloader->Cancel();
}

int TLauncher::DownloadAndWait(const QString &url, const QString &fileName)
{
    m_lastCode = -1;
    if (!m_downloader->Start(url, fileName)) {
        m_downloader->ResultText = QStringLiteral("Не удается начать закачку \"%1\"").arg(url);
        return TDownLoader::drOther;
    }
    while (m_downloader->Busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpSliceMs);
        QThread::msleep(1);
    }
    return m_lastCode;
}

QString TLauncher::TempFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    return QDir(temp.isEmpty() ? QDir::tempPath() : temp).absolutePath() + u'/';
}

qint64 TLauncher::FixedPercent(qint64 position, qint64 size)
{
    if (size <= 0)
        return 0;
    const qint64 scaled = position * 1000000; // percent x 10000
    qint64 q = scaled / size;
    const qint64 twiceRest = (scaled % size) * 2;
    if (twiceRest > size || (twiceRest == size && (q & 1)))
        ++q;
    return q;
}

void TLauncher::ReportProgress()
{
    m_progress.FilePercent = FixedPercent(m_progress.FilePosition, m_progress.FileSize);
    if (OnProgress)
        OnProgress(m_progress);
}

void TLauncher::ResetProgress() { m_progress = TLauncherProgress{}; }

void TLauncher::SetInstallPath(const QString &text)
{
    QString expanded;
    const int rc = ExpandEnvVars(text, expanded);
    if (rc == -1)
        throw ELauncher(QStringLiteral("Не удается задать каталог установки '%1'\nнепарный символ '%2'").arg(text, u"%"));
    if (rc > 0)
        throw ELauncher(QStringLiteral("Не удается задать каталог установки '%1'\nне задана переменная окружения")
                            .arg(text));
    // A folder of the kiosk's own environment may lie anywhere; one the list
    // spells out itself stays below the temporary folder.
    static const QRegularExpression spelledOutAbsolute(QStringLiteral("^\\s*([/\\\\]|[A-Za-z]:)"));
    if (expanded.trimmed().isEmpty() || spelledOutAbsolute.match(text).hasMatch())
        throw ELauncher(QStringLiteral("Не удается задать каталог установки '%1'").arg(text));
    QString path = QString(expanded).replace(u'\\', u'/');
    const bool absolute = path.startsWith(u'/');
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == u".." || part.contains(QChar(0)))
            throw ELauncher(QStringLiteral("Не удается задать каталог установки '%1'").arg(text));
    const QString base = absolute ? QStringLiteral("/") : TempFolder();
    m_installFolder = base + parts.join(u'/') + (parts.isEmpty() ? QString() : QStringLiteral("/"));
}

QString TLauncher::GameExecutable() const { return m_installFolder + platform::NativeFileName(kGameExecutable); }

bool TLauncher::Install(QString &error)
{
    error.clear();
    const QString temp = TempFolder();
    if (!QFileInfo(temp).isDir())
        throw ELauncher(QStringLiteral("Не удается открыть каталог временных файлов '%1'").arg(temp));
    const QString listFile = temp + ListName;
    const QString listUrl = BaseURL + ListName;
    // The list is only needed during the installation, whatever ends it.
    struct ListRemover {
        QString file;
        ~ListRemover() { QFile::remove(file); }
    } remover{listFile};

    const int code = DownloadAndWait(listUrl, listFile);
    if (m_cancel)
        return false;
    if (code != TDownLoader::drOk)
        throw ELauncher(m_downloader->ResultText);
    if (!QFileInfo::exists(listFile)) {
        error = QStringLiteral("Не удается найти файл '%1'").arg(listUrl);
        return false;
    }

    const TMemIniFile list(listFile);
    bool good = false;
    const QStringList files = SectionValues(list, QStringLiteral("Install"));
    if (files.isEmpty()) {
        error = QStringLiteral("Не заданы файлы для установки");
    } else {
        ResetProgress();
        m_progress.FileCount = qint32(files.size());
        m_resourcesPath = list.ReadString(QStringLiteral("Options"), QStringLiteral("resourcespath"), QString());
        SetInstallPath(list.ReadString(QStringLiteral("Options"), QStringLiteral("installpath"), QString()));
        const QString ownName = QFileInfo(platform::Platform().CurrentExecutable()).fileName().toLower();
        for (const QString &path : files) {
            if (path.toLower() == ownName)
                continue; // the kiosk never installs itself
            try {
                const QString hash = list.ReadString(QStringLiteral("Hash"), path, QString());
                good = true;
                if (CheckFile(path, hash)) {
                    ++m_progress.FilesDone;
                    ReportProgress();
                    continue;
                }
                error = m_cancel ? QStringLiteral("Закачка отменена пользователем")
                                 : QStringLiteral("Не удается установить файл '%1'").arg(path);
            } catch (const std::exception &e) {
                Log(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what())));
                error = QStringLiteral("Ошибка при скачивании файла ") + path;
            }
            good = false;
            m_progress.FileCount = m_progress.FilesDone = m_progress.FileSize = m_progress.FilePosition = 0;
            break;
        }
    }

    if (good) {
        try {
            SyncGameIni(list);
        } catch (const std::exception &e) {
            good = false;
            error = FormatText(QStringLiteral("Ошибка при синхронизации ini-файла: %s с сообщением %s"),
                               {TLog::ClassNameOf(e), QString::fromUtf8(e.what())});
        }
    }

    const QString name = list.ReadString(QStringLiteral("ShortCut"), QStringLiteral("name"), DefaultShortcutName);
    const QString file = list.ReadString(QStringLiteral("ShortCut"), QStringLiteral("file"), QString());
    if (good && !file.isEmpty())
        MakeShortcut(name, file);
    return good;
}

bool TLauncher::CheckFile(const QString &path, const QString &hash)
{
    const QString relative = ContainedRelativePath(path);
    if (relative.isNull()) {
        Log(QStringLiteral("Refused list entry '%1': not a path inside the install folder").arg(path));
        return false;
    }
    const QString target = m_installFolder + relative;
    if (!hash.isEmpty() && QFileInfo(target).isFile() && UpperMd5(target) == hash)
        return true;
    const int code = DownloadAndWait(BaseURL + m_resourcesPath + relative, target);
    if (m_cancel || hash.isEmpty())
        return false;
    if (code != TDownLoader::drOk)
        Log(m_downloader->ResultText);
    // A file still missing after its download is not installed.
    if (!QFileInfo(target).isFile())
        return false;
    return UpperMd5(target) == hash;
}

void TLauncher::SyncGameIni(const TMemIniFile &list)
{
    const QString server = QStringLiteral("Server");
    const QString options = QStringLiteral("Options");
    QString address = list.ReadString(server, QStringLiteral("serveraddress"), QString());
    if (address.isEmpty())
        address = list.ReadString(options, QStringLiteral("serveraddress"), QString());
    if (address.isEmpty())
        return;

    TIniFileWriter game(m_installFolder + kGameIni);
    if (game.ReadString(server, QStringLiteral("ServerIP"), QString()) != address)
        game.WriteString(server, QStringLiteral("ServerIP"), address);
    int port = list.ReadInteger(server, QStringLiteral("serverport"), 0);
    if (port == 0)
        port = list.ReadInteger(options, QStringLiteral("serverport"), kDefaultGamePort);
    if (game.ReadInteger(server, QStringLiteral("port"), kDefaultGamePort) != port)
        game.WriteInteger(server, QStringLiteral("port"), port);
    QString resources = BaseURL + m_resourcesPath;
    if (!resources.endsWith(u'/'))
        resources += u'/';
    if (game.ReadString(server, QStringLiteral("resourcepath"), QString()) != resources)
        game.WriteString(server, QStringLiteral("resourcepath"), resources);

    for (const QString &section : SectionValues(list, QStringLiteral("GameIniSections"))) {
        for (const QString &key : list.ReadSection(section)) {
            const QString value = list.ReadString(section, key, QString());
            if (!value.isEmpty() && value != game.ReadString(section, key, QString()))
                game.WriteString(section, key, value);
        }
    }
    if (game.Modified())
        game.UpdateFile();
}

void TLauncher::MakeShortcut(const QString &name, const QString &file)
{
    // A starter that cannot be made leaves the installation good; the log says why.
    const QString desktop = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    if (desktop.isEmpty())
        return;
    const QString relative = ContainedRelativePath(file);
    if (!IsPlainFileName(name) || relative.isNull()) {
        Log(QStringLiteral("Refused shortcut '%1' to '%2': not a name in the desktop folder or a file inside the "
                           "install folder").arg(name, file));
        return;
    }
    const QString target = m_installFolder + relative;
    const QString entry = QDir(desktop).absolutePath() + u'/' + name + QStringLiteral(".desktop");
    if (!platform::WriteDesktopEntry(entry, target, QFileInfo(target).absolutePath(), name))
        Log(QStringLiteral("Cannot write the shortcut '%1'").arg(entry));
}

bool TLauncher::StartGame(QString &error)
{
    error.clear();
    const QString program = GameExecutable();
    if (!QFileInfo(program).isFile()) {
        error = qt_error_string(ENOENT) + QStringLiteral("\n (") + program + u')';
        return false;
    }
    // A downloaded file carries no execute bit.
    const QFileDevice::Permissions mode = QFile::permissions(program);
    const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if ((mode & exec) != exec)
        QFile::setPermissions(program, mode | exec);

    // The credentials reach the game through its own environment only: never
    // a command line that other users can read, never our environment, never the log.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_login.isEmpty()) {
        env.insert(QStringLiteral("Login"), m_login);
        env.insert(QStringLiteral("Pass"), m_password);
    }
    auto game = std::make_unique<QProcess>();
    game->setProgram(program);
    game->setArguments({QStringLiteral("/execute")});
    game->setWorkingDirectory(m_installFolder);
    game->setProcessEnvironment(env);
    game->setProcessChannelMode(QProcess::ForwardedChannels);
    game->start();
    if (!game->waitForStarted(kStartWaitMs)) {
        error = game->errorString();
        return false;
    }
    connect(game.get(), &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
        Log(QStringLiteral("Game stopped"));
        Guarded("Launcher.OnGameFinished", [&] {
            if (OnGameFinished)
                OnGameFinished(exitCode);
        });
    });
    if (m_game)
        m_game.release()->deleteLater();
    m_game = std::move(game);
    Log(QStringLiteral("Game started: %1 /execute").arg(program));
    return true;
}

bool TLauncher::GameRunning() const { return m_game && m_game->state() != QProcess::NotRunning; }

void TLauncher::KillGame()
{
    if (!m_game)
        return;
    if (m_game->state() != QProcess::NotRunning) {
        m_game->kill();
        m_game->waitForFinished(kKillWaitMs);
    }
    CloseProcessHandle();
}

void TLauncher::CloseProcessHandle()
{
    // Later, so that the owner may call this from OnGameFinished.
    if (m_game)
        m_game.release()->deleteLater();
}

TLauncher &Launcher()
{
    static TLauncher *instance = [] {
        auto *launcher = new TLauncher;
        launcher->setParent(QCoreApplication::instance());
        return launcher;
    }();
    return *instance;
}
