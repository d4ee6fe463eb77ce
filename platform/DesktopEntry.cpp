#include "DesktopEntry.h"

#include <QFile>
#include <QSaveFile>

namespace platform {

namespace {
/// A string value: backslash and the control characters have their escapes.
QString EscapeString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}
} // namespace

QString DesktopExecArgument(const QString &target)
{
    // Inside the quotes of an argument '"', '`', '$' and '\' take a backslash;
    // '%' would start a field code and is doubled.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : target) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

bool WriteDesktopEntry(const QString &file, const QString &target, const QString &workDir,
                       const QString &description)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Version=1.0\n"
                                        "Name=%1\n"
                                        "Comment=%1\n"
                                        "Exec=%2\n"
                                        "Path=%3\n"
                                        "Terminal=false\n")
                             .arg(EscapeString(description), EscapeString(DesktopExecArgument(target)),
                                  EscapeString(workDir));
    QSaveFile out(file);
    const QByteArray bytes = text.toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
}

} // namespace platform
