#include "IniFileWriter.h"

#include "IniFile.h"
#include "SaveFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QRegularExpression>

namespace {
bool IsHeader(const QString &trimmed) { return trimmed.startsWith(u'[') && trimmed.endsWith(u']'); }

QString HeaderName(const QString &trimmed) { return trimmed.mid(1, trimmed.size() - 2).trimmed(); }

/// The key of a "name=value" line, or a null string for any other line.
QString KeyOf(const QString &trimmed)
{
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || IsHeader(trimmed))
        return {};
    const qsizetype eq = trimmed.indexOf(u'=');
    return eq < 0 ? QString() : trimmed.left(eq).trimmed();
}
} // namespace

TIniFileWriter::TIniFileWriter(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    m_lines = TextCodec::FromAnsi(file.readAll()).split(lineBreak);
    // The break after the last line is no line of its own.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

qsizetype TIniFileWriter::FindSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString t = m_lines[i].trimmed();
        if (IsHeader(t) && HeaderName(t).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype TIniFileWriter::SectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && !IsHeader(m_lines[i].trimmed()))
        ++i;
    return i;
}

qsizetype TIniFileWriter::FindKey(qsizetype header, const QString &key) const
{
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString name = KeyOf(m_lines[i].trimmed());
        if (!name.isNull() && name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFileWriter::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return def;
    const qsizetype line = FindKey(header, key);
    if (line < 0)
        return def;
    const QString t = m_lines[line].trimmed();
    return t.mid(t.indexOf(u'=') + 1).trimmed();
}

int TIniFileWriter::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QString text = ReadString(section, key, QString());
    if (text.isEmpty())
        return def;
    return TMemIniFile::StrToInt(text).value_or(def);
}

void TIniFileWriter::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + u'=' + value;
    qsizetype header = FindSection(section);
    if (header < 0) {
        m_lines << u'[' + section + u']' << line;
        m_modified = true;
        return;
    }
    const qsizetype at = FindKey(header, key);
    if (at >= 0) {
        // The key keeps the spelling the file gives it.
        const QString own = KeyOf(m_lines[at].trimmed()) + u'=' + value;
        if (m_lines[at] != own) {
            m_lines[at] = own;
            m_modified = true;
        }
        return;
    }
    // After the section's last non-empty line, so a blank line before the next section stays there.
    qsizetype end = SectionEnd(header);
    while (end > header + 1 && m_lines[end - 1].trimmed().isEmpty())
        --end;
    m_lines.insert(end, line);
    m_modified = true;
}

void TIniFileWriter::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFileWriter::UpdateFile()
{
    QByteArray bytes;
    for (const QString &line : m_lines)
        bytes += TextCodec::ToAnsi(line) + "\r\n";
    QString error;
    if (!SaveFile(m_fileName, bytes, {}, &error))
        throw EIniFileWriter(QStringLiteral("Не удается записать файл '%1': %2").arg(m_fileName, error));
    m_modified = false;
}

void TIniFileWriter::WriteValue(const QString &fileName, const QString &section, const QString &key,
                                const QString &value)
{
    TIniFileWriter ini(fileName);
    ini.WriteString(section, key, value);
    ini.UpdateFile();
}
