/*
 * Builds the set of values shared with the back-office server by laying the entries of a key file
 * over built-in ones. Load starts from Defaults, writes them out through Render when the file does
 * not exist, and otherwise replaces field by field whatever parses within its limits. One table
 * drives both writing and reading of the byte strings, so names and fields cannot drift apart. The
 * two session numbers are decimal and are handled beside that table.
 */
#include "LinkSecrets.h"

#include "IniFile.h"
#include "Platform.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char *const kSection = "Link";

// The values travel in the file as hexadecimal, so key texts may hold any byte.
struct Entry {
    const char *name;
    QByteArray TLinkSecrets::*field;
    int minLen;
    int maxLen;
};

// The limits count decoded bytes, not hex digits: a maximum of 16 admits 32 digits in the file. A
// new row is both written by Render and read by Load.
const Entry kEntries[] = {
    {"FirstKey", &TLinkSecrets::FirstKey, 1, 16},
    {"SecondKey", &TLinkSecrets::SecondKey, 1, 16},
    {"FallbackBlock", &TLinkSecrets::FallbackBlock, 16, 16},
    {"TokenStart", &TLinkSecrets::TokenStart, 6, 6},
    {"GuidSealKey", &TLinkSecrets::GuidSealKey, 1, 1},
};

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes out only on success, so a rejected entry leaves the caller's default in place.
bool ParseHex(const QString &text, int minLen, int maxLen, QByteArray &out)
{
    const QByteArray raw = text.trimmed().toLatin1();
    if (raw.size() % 2 != 0)
        return false;
    // QByteArray::fromHex skips characters that are not hex digits instead of failing, so a typo
    // would silently shorten the key without this check.
    for (char c : raw)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(raw);
    if (bytes.size() < minLen || bytes.size() > maxLen)
        return false;
    out = bytes;
    return true;
}

QByteArray Render(const TLinkSecrets &s)
{
    // The section name here has to match kSection, or Load would find none of the entries that
    // Render wrote.
    QByteArray text = "; Values shared with the back-office server. Keep this file private (mode 0600).\r\n[Link]\r\n";
    for (const Entry &e : kEntries)
        text += QByteArray(e.name) + '=' + (s.*e.field).toHex().toUpper() + "\r\n";
    text += "SessionMultiplier=" + QByteArray::number(s.SessionMultiplier) + "\r\n";
    text += "SessionMask=" + QByteArray::number(s.SessionMask) + "\r\n";
    return text;
}

} // namespace

TLinkSecrets TLinkSecrets::Defaults()
{
    TLinkSecrets s;
    s.FirstKey = QByteArray::fromHex("4B7133765A31704C38784E3257663464");
    s.SecondKey = QByteArray::fromHex("6D3952745873364A63304831624B3775");
    s.SessionMultiplier = 7;
    s.SessionMask = 0x5A;
    s.FallbackBlock = QByteArray::fromHex("3E91C40D7A2258B6E10F934C6DA87215");
    s.TokenStart = QByteArray::fromHex("4C4D56580100");
    s.GuidSealKey = QByteArray::fromHex("47");
    return s;
}

QString TLinkSecrets::DefaultPath()
{
    return platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".keys"));
}

TLinkSecrets TLinkSecrets::Load(const QString &fileName, const std::function<void(const QString &)> &log)
{
    auto note = [&](const QString &line) {
        if (log)
            log(QStringLiteral("[LinkSecrets] ") + line);
    };
    TLinkSecrets s = Defaults();
    QFile file(fileName);
    // NewOnly makes the open fail if the file appeared after the exists() test, so foreign content
    // is not overwritten. The defaults are returned whether or not the write succeeds.
    if (!file.exists()) {
        // Created owner-only from the first byte on, so it is never readable by others.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || file.write(Render(s)) < 0)
            note(QStringLiteral("cannot create %1: %2").arg(fileName, file.errorString()));
        return s;
    }
    // Qt also reports the current user's own rights as ReadUser and WriteUser; they are masked out
    // because an owner-only file would otherwise look too open.
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
        if (file.setPermissions(kOwnerOnly))
            note(QStringLiteral("%1 was readable by others; narrowed to 0600").arg(fileName));
        else
            note(QStringLiteral("%1 is readable by others and cannot be narrowed").arg(fileName));
    }
    const TMemIniFile ini(fileName);
    // An absent entry keeps its default silently; only a malformed one is logged.
    for (const Entry &e : kEntries) {
        if (!ini.ValueExists(kSection, e.name))
            continue;
        if (!ParseHex(ini.ReadString(kSection, e.name, {}), e.minLen, e.maxLen, s.*e.field))
            note(QStringLiteral("entry %1 is malformed; built-in value used").arg(e.name));
    }
    auto readByte = [&](const char *name, quint8 &field) {
        if (!ini.ValueExists(kSection, name))
            return;
        const auto v = TMemIniFile::StrToInt(ini.ReadString(kSection, name, {}));
        // The range is tested before the cast, since 256 would wrap to 0 in a quint8.
        if (v && *v >= 0 && *v <= 255)
            field = quint8(*v);
        else
            note(QStringLiteral("entry %1 is malformed; built-in value used").arg(name));
    };
    readByte("SessionMultiplier", s.SessionMultiplier);
    readByte("SessionMask", s.SessionMask);
    return s;
}
