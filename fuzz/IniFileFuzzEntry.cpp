/*
 * Runs one input through the INI reader twice: first straight from memory, reading each listed
 * value as text, integer and boolean, then through a file on disk that the settings class loads by
 * name. ERangeError counts as a normal refusal, while a loaded object with a checked value out of
 * bounds traps. Other exceptions are not caught here.
 */
#include "IniFileFuzzEntry.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "KioskCfg.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

void ReadEverything(const TMemIniFile &ini)
{
    volatile qsizetype sink = 0;
    for (const QString &section : ini.Sections()) {
        sink = sink + ini.ReadSectionValues(section).size();
        for (const QString &key : ini.ReadSection(section)) {
            const QString value = ini.ReadString(section, key, QString());
            sink = sink + value.size() + ini.ReadInteger(section, key, 7) + (ini.ReadBool(section, key, true) ? 1 : 0) +
                   (TMemIniFile::IsOversizedInteger(value) ? 1 : 0);
        }
    }
    (void)sink;
}

} // namespace

int FuzzIniFile(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ReadEverything(TMemIniFile::FromBytes(bytes));

    // The settings read a file by name.
    static QTemporaryDir dir;
    // Static, so the directory is made once per process and each input overwrites the same file.
    static const QString path = dir.filePath(QStringLiteral("tervane.ini"));
    QFile file(path);
    // A failed open or a short write says nothing about the parser, so the input is dropped rather
    // than loaded from a partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return 0;
    // Closing flushes the buffered bytes; without it the load below could see an empty or cut
    // file.
    file.close();
    try {
        const TKioskIniOptions options(path);
        volatile qsizetype sink = options.Nominals.size() + options.PrinterOptions.Header.size() + options.Ports.size();
        if (options.Nominals.size() > TKioskIniOptions::MaxNominals || options.Port < 1 ||
            options.Port > TKioskIniOptions::MaxTcpPort || options.BillCom < 0 ||
            options.BillCom > TKioskIniOptions::MaxSerialPort || options.DispCom < 0 ||
            options.DispCom > TKioskIniOptions::MaxSerialPort)
            __builtin_trap(); // a loaded file keeps every rule
        (void)sink;
    } catch (const ERangeError &) {
        // The one refusal a settings file may meet.
    }
    return 0;
}
