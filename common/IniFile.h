#pragma once
// Read-only INI file held whole in memory: the kiosk's INI file and the
// server file lists. Sections and keys are matched without regard to case,
// the first matching section wins, and the file is never written.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TMemIniFile {
public:
    /// Reads FileName whole; a missing or unreadable file reads as empty.
    explicit TMemIniFile(const QString &fileName);
    /// Builds from Windows-1251 bytes already in memory (a downloaded list).
    /// Bytes that begin with the UTF-8 byte-order mark are read as UTF-8 and
    /// the mark is dropped (an editor saving "UTF-8 with BOM" writes one).
    static TMemIniFile FromBytes(const QByteArray &bytes);
    TMemIniFile() = default;

    const QString &FileName() const { return m_fileName; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    /// The value when the key is present (even when empty), else Default.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    /// Integer rules: "0x"/"0X" becomes "$", then optional blanks, sign, and
    /// decimal digits or hex digits after "$", "x", "X"; anything else gives Default.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    /// Integers again; 0 is false, any other integer true.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    /// Every stored line of the section in file order: "name=value" trimmed
    /// on both sides of "=", or the bare line.
    QStringList ReadSectionValues(const QString &section) const;
    /// The key names of the section in file order.
    QStringList ReadSection(const QString &section) const;
    QStringList Sections() const;

    /// The integer conversion of the INI rules, usable on any text.
    static std::optional<int> StrToInt(const QString &text);
    /// True when Text has the form of an integer of the rules but its value
    /// does not fit 32 bits (such a text converts to nothing, like "abc").
    static bool IsOversizedInteger(const QString &text);

private:
    struct Line {
        QString text;      // stored form
        QString name;      // empty when the line has no "="
        QString value;
        bool hasValue = false;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };
    void Parse(const QByteArray &bytes);
    enum class TIntegerText { Value, NoInteger, Oversized };
    static TIntegerText ParseInteger(const QString &text, int &value);
    const Section *Find(const QString &section) const;
    const Line *FindKey(const QString &section, const QString &key) const;

    QString m_fileName;
    std::vector<Section> m_sections;
};
