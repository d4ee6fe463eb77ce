#pragma once
// The fixed values the kiosk shares with its back-office server: the two
// default packet keys, the session-key derivation constants, the fallback
// session block, the start of a new terminal token and the key that seals the
// terminal GUID in memory. They live in one file of mode 0600 beside the
// executable, never in the INI file (the server may ask for that one to be
// uploaded) and never in the log.
#include <QByteArray>
#include <QString>

#include <functional>

struct TLinkSecrets {
    QByteArray FirstKey;       ///< key text, 1 to 16 bytes
    QByteArray SecondKey;      ///< key text, 1 to 16 bytes
    quint8 SessionMultiplier = 0;
    quint8 SessionMask = 0;
    QByteArray FallbackBlock;  ///< exactly 16 bytes
    QByteArray TokenStart;     ///< exactly 6 bytes
    QByteArray GuidSealKey;    ///< exactly 1 byte

    /// The values an installation gets when its file does not say otherwise.
    static TLinkSecrets Defaults();

    /// "<executable>.keys" beside the executable (SecretsFile.h).
    static QString DefaultPath();

    /// Reads FileName; a missing file is created with the defaults (mode 0600),
    /// a file readable by others is narrowed to 0600, and an entry that is
    /// missing or malformed keeps its default. Log gets one line per problem,
    /// naming the entry but never its value.
    static TLinkSecrets Load(const QString &fileName, const std::function<void(const QString &)> &log = {});
};
