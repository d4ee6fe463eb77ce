#include "ButtonsParams.h"

#include "IniFile.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {

QString Short(const QString &text)
{
    return text.left(TButtonListItem::ShortStringLength);
}

// A picture counts only when its file is there (relative names: the current folder).
QString ExistingImage(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? Short(path) : QString();
}

// The folder part with its last separator, as a Windows path splits.
QString FolderOf(const QString &fileName)
{
    const qsizetype cut = std::max({fileName.lastIndexOf(u'\\'), fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u':')});
    return fileName.left(cut + 1);
}

// The number N of a section named Stem + N, N decimal without leading zeros; 0 when it is none.
int ButtonNumber(const QString &section, const QString &stem)
{
    if (!section.startsWith(stem, Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(section).sliced(stem.size());
    if (digits.isEmpty() || digits.front() == u'0')
        return 0;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok ? number : 0;
}

// Style keys of one section; the defaults are the Buttons section's values.
void ReadStyle(const TMemIniFile &ini, const QString &section, const TButtonListItem &defaults, TButtonListItem &item)
{
    item.Color = quint32(ini.ReadInteger(section, QStringLiteral("Color"), qint32(defaults.Color)));
    item.Bevel = ini.ReadBool(section, QStringLiteral("Bevel"), defaults.Bevel);
    item.BevelColor = quint32(ini.ReadInteger(section, QStringLiteral("BevelColor"), qint32(defaults.BevelColor)));
    item.FontName = ini.ReadString(section, QStringLiteral("FontName"), defaults.FontName);
    item.FontSize = ini.ReadInteger(section, QStringLiteral("FontSize"), defaults.FontSize);
    item.FontColor = quint32(ini.ReadInteger(section, QStringLiteral("FontColor"), qint32(defaults.FontColor)));
    item.Width = ini.ReadInteger(section, QStringLiteral("Width"), defaults.Width);
    item.Height = ini.ReadInteger(section, QStringLiteral("Height"), defaults.Height);
}

} // namespace

QStringList TButtonListItem::Arguments() const
{
    return QProcess::splitCommand(Params);
}

bool TButtonsParams::GetItem(int index, TButtonListItem &item) const
{
    if (index < 0 || index >= m_items.size())
        return false;
    item = m_items[index];
    return true;
}

void TButtonsParams::Add(const TButtonListItem &item)
{
    m_items.append(item);
}

TButtonCommand TButtonsParams::CommandFromText(const QString &text)
{
    static const struct {
        const char *name;
        TButtonCommand code;
    } commands[] = {
        {"OpenUrl", bcOpenUrl},       {"ExecFile", bcExecFile},       {"RunGame", bcRunGame},
        {"GoOffice", bcGoOffice},     {"GoMainMenu", bcGoMainMenu},   {"GoSuppMenu", bcGoSuppMenu},
        {"NoService", bcNoService},   {"ReloadMenu", bcReloadMenu},   {"OpenNetStore", bcOpenNetStore},
    };
    for (const auto &c : commands)
        if (text.compare(QLatin1StringView(c.name), Qt::CaseInsensitive) == 0)
            return c.code;
    return bcNone;
}

void TButtonsParams::LoadFromIni(const QString &fileName, const QString &prefix)
{
    LoadFromIni(TMemIniFile(fileName), prefix);
}

void TButtonsParams::LoadFromIni(const TMemIniFile &ini, const QString &prefix)
{
    Clear();
    const QString grid = prefix + QStringLiteral("Template");
    XOffset = ini.ReadInteger(grid, QStringLiteral("XOffset"), -1);
    YOffset = ini.ReadInteger(grid, QStringLiteral("YOffset"), -1);
    HorSpacing = ini.ReadInteger(grid, QStringLiteral("HorSpacing"), -1);
    VertSpacing = ini.ReadInteger(grid, QStringLiteral("VertSpacing"), -1);
    Columns = std::clamp(ini.ReadInteger(grid, QStringLiteral("Columns"), 1), 1, MaxColumns);

    const QString style = prefix + QStringLiteral("Buttons");
    const int count = ini.ReadInteger(style, QStringLiteral("Count"), 0);
    TButtonListItem builtIn;
    builtIn.Color = 4487779;
    builtIn.Bevel = true;
    builtIn.BevelColor = 16777215;
    builtIn.FontName = QStringLiteral("Arial");
    builtIn.FontSize = 14;
    builtIn.FontColor = 0;
    builtIn.Width = 257;
    builtIn.Height = 57;
    m_default = TButtonListItem();
    ReadStyle(ini, style, builtIn, m_default);
    m_default.Image = ExistingImage(ini.ReadString(style, QStringLiteral("Image"), QString()));
    if (count < 1)
        return;

    // Only sections the file has can become buttons, so they are looked up
    // from the file's own list: a huge Count costs nothing.
    const QString stem = prefix + QStringLiteral("Button");
    QList<int> numbers;
    for (const QString &section : ini.Sections()) {
        const int number = ButtonNumber(section, stem);
        if (number >= 1 && number <= count)
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    for (int number : numbers) {
        const QString section = stem + QString::number(number);
        TButtonListItem item;
        item.Caption = Short(ini.ReadString(section, QStringLiteral("Caption"), section));
        if (item.Caption.toUpper() == QStringLiteral("NOCAPTION"))
            item.Caption.clear();
        ReadStyle(ini, section, m_default, item);
        item.Image = ExistingImage(ini.ReadString(section, QStringLiteral("Image"), QString()));
        item.Command = CommandFromText(ini.ReadString(section, QStringLiteral("Command"), QString()));
        switch (item.Command) {
        case bcOpenUrl:
        case bcOpenNetStore:
            item.Target = Short(ini.ReadString(section, QStringLiteral("URL"), QString()));
            break;
        case bcExecFile:
            item.Target = Short(ini.ReadString(section, QStringLiteral("FileName"), QString()));
            item.Params = Short(ini.ReadString(section, QStringLiteral("Params"), QString()));
            item.Directory = Short(ini.ReadString(section, QStringLiteral("Directory"), FolderOf(item.Target)));
            break;
        default:
            break;
        }
        m_items.append(item);
    }
}
