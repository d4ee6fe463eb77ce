#include "LinkSecrets.h"

#include "IniFile.h"
#include "SecretsFile.h"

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
    return SecretsFile::DefaultPath();
}

TLinkSecrets TLinkSecrets::Load(const QString &fileName, const std::function<void(const QString &)> &log)
{
    auto note = [&](const QString &line) {
        if (log)
            log(QStringLiteral("[LinkSecrets] ") + line);
    };
    TLinkSecrets s = Defaults();
    const TMemIniFile ini = SecretsFile::Read(fileName, Render(s), note);
    for (const Entry &e : kEntries) {
        if (!ini.ValueExists(kSection, e.name))
            continue;
        if (!SecretsFile::ParseHex(ini.ReadString(kSection, e.name, {}), e.minLen, e.maxLen, s.*e.field))
            note(QStringLiteral("entry %1 is malformed; built-in value used").arg(e.name));
    }
    auto readByte = [&](const char *name, quint8 &field) {
        if (!ini.ValueExists(kSection, name))
            return;
        const auto v = TMemIniFile::StrToInt(ini.ReadString(kSection, name, {}));
        if (v && *v >= 0 && *v <= 255)
            field = quint8(*v);
        else
            note(QStringLiteral("entry %1 is malformed; built-in value used").arg(name));
    };
    readByte("SessionMultiplier", s.SessionMultiplier);
    readByte("SessionMask", s.SessionMask);
    return s;
}
