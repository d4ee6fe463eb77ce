#pragma once
// An INI file changed in place, the way the Windows profile routines change
// one: every line stays as it stands, a key that exists gets its new value on
// its own line, a new key goes after the last line of its section and a new
// section at the end. Sections and keys are matched without regard to case,
// like TMemIniFile reads them. Text is Windows-1251 with CR LF.
#include "Exceptions.h"

#include <QString>
#include <QStringList>

TERVANE_EXCEPTION(EIniFileWriter, Exception)

class TIniFileWriter {
public:
    /// Reads FileName whole; a missing file starts empty.
    explicit TIniFileWriter(const QString &fileName);

    const QString &FileName() const { return m_fileName; }

    /// The trimmed value when the key is present, else Default.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    /// TMemIniFile's integer rules.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    /// Changes the text in memory; Modified tells whether anything differs from the file.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    bool Modified() const { return m_modified; }

    /// Writes the whole text over the file in one step; raises EIniFileWriter when it cannot.
    void UpdateFile();

    /// One key written straight to the file, as each profile write did.
    static void WriteValue(const QString &fileName, const QString &section, const QString &key,
                           const QString &value);

private:
    /// Index of the section's header line, -1 when absent.
    qsizetype FindSection(const QString &section) const;
    /// Index of the key's line in the section starting at Header, -1 when absent.
    qsizetype FindKey(qsizetype header, const QString &key) const;
    /// Index just past the section's last line.
    qsizetype SectionEnd(qsizetype header) const;

    QString m_fileName;
    QStringList m_lines;
    bool m_modified = false;
};
