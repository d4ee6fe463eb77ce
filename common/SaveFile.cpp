#include "SaveFile.h"

#include <QSaveFile>

bool SaveFile(const QString &path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions,
              QString *error)
{
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) && (!permissions || file.setPermissions(*permissions)) &&
                    file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
