#include "IniFile.h"

#include "TextCodec.h"

#include <QFile>
#include <QRegularExpression>

TMemIniFile::TMemIniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        Parse(file.readAll());
}

TMemIniFile TMemIniFile::FromBytes(const QByteArray &bytes)
{
    TMemIniFile ini;
    ini.Parse(bytes);
    return ini;
}

void TMemIniFile::Parse(const QByteArray &bytes)
{
    // Read as Windows-1251 the mark would become three letters glued to the
    // first line, and a first section "[Server]" would be no section at all.
    static const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QString text = bytes.startsWith(utf8Mark) ? QString::fromUtf8(bytes.mid(utf8Mark.size()))
                                                    : TextCodec::FromAnsi(bytes);
    Section *current = nullptr;
    // Lines end in CR LF, LF or a bare CR, as the class library's string lists split them.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (QStringView raw : QStringView(text).split(lineBreak)) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            m_sections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            current = &m_sections.back();
            continue;
        }
        if (!current)
            continue;
        Line stored;
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0) {
            stored.name = line.left(eq).trimmed();
            stored.value = line.mid(eq + 1).trimmed();
            stored.hasValue = true;
            stored.text = stored.name + u'=' + stored.value;
        } else {
            stored.text = line;
        }
        current->lines.push_back(std::move(stored));
    }
}

const TMemIniFile::Section *TMemIniFile::Find(const QString &section) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TMemIniFile::Line *TMemIniFile::FindKey(const QString &section, const QString &key) const
{
    const Section *s = Find(section);
    if (!s)
        return nullptr;
    // Bare lines have an empty name, so hasValue keeps them from matching an empty key. Of
    // repeated keys the first is returned.
    for (const Line &l : s->lines)
        if (l.hasValue && l.name.compare(key, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

bool TMemIniFile::SectionExists(const QString &section) const { return Find(section) != nullptr; }

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindKey(section, key) != nullptr;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = FindKey(section, key);
    return l ? l->value : def;
}

TMemIniFile::TIntegerText TMemIniFile::ParseInteger(const QString &input, int &result)
{
    QString text = input;
    if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X")))
        text = u'$' + text.mid(2);
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    }
    if (i >= text.size())
        return TIntegerText::NoInteger;
    quint64 value = 0;
    bool oversized = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return TIntegerText::NoInteger;
        // Every digit is still looked at: "99999999999x" is no integer at all.
        if (!oversized) {
            value = value * (hex ? 16 : 10) + quint64(digit);
            oversized = value > 0xFFFFFFFFull;
        }
    }
    if (oversized)
        return TIntegerText::Oversized;
    if (hex) { // hexadecimal fills all 32 bits, as the class library's conversion does
        const quint32 bits = negative ? 0u - quint32(value) : quint32(value); // wraps, never overflows
        result = qint32(bits);
        return TIntegerText::Value;
    }
    if ((!negative && value > 0x7FFFFFFFull) || (negative && value > 0x80000000ull))
        return TIntegerText::Oversized;
    result = negative ? int(-qint64(value)) : int(value);
    return TIntegerText::Value;
}

std::optional<int> TMemIniFile::StrToInt(const QString &text)
{
    int value = 0;
    if (ParseInteger(text, value) == TIntegerText::Value)
        return value;
    return std::nullopt;
}

bool TMemIniFile::IsOversizedInteger(const QString &text)
{
    int value = 0;
    return ParseInteger(text, value) == TIntegerText::Oversized;
}

int TMemIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = FindKey(section, key);
    if (!l || l->value.isEmpty())
        return def;
    return StrToInt(l->value).value_or(def);
}

bool TMemIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // Words are not understood: "true" is no integer and gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    if (const Section *s = Find(section))
        for (const Line &l : s->lines)
            out << l.text;
    return out;
}

QStringList TMemIniFile::ReadSection(const QString &section) const
{
    QStringList out;
    // A key written twice is listed twice, in the spelling of the file, although lookups reach
    // only the first.
    if (const Section *s = Find(section))
        for (const Line &l : s->lines)
            if (l.hasValue)
                out << l.name;
    return out;
}

QStringList TMemIniFile::Sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}
