/*
 * Feeds one input to the file list reader and traps if a name it accepted is not a bare file name.
 */
#include "FileListFuzzEntry.h"

#include "FileList.h"

int FuzzFileList(const uint8_t *data, size_t size)
{
    const QByteArray list(reinterpret_cast<const char *>(data), qsizetype(size));
    int refused = 0;
    // Refusing a name is a valid outcome, so refusals are only counted.
    const QStringList names = FileListNames(list, [&](const QString &) { ++refused; });
    // The volatile sink keeps the hash results in use.
    volatile qsizetype sink = refused + FileListHash(list, QStringLiteral("tervane")).size();
    for (const QString &name : names) {
        // Only a bare file name may ever be joined to a folder.
        if (!IsPlainFileName(name) || name.contains(u'/') || name == QLatin1String(".."))
            __builtin_trap();
        sink = sink + FileListHash(list, name).size();
    }
    (void)sink;
    return 0;
}
