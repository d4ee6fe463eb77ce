#pragma once
#include "Platform.h"

#include <mutex>

namespace platform {

/// The registry keys as files: one JSON file per key in Folder, readable by
/// the owner only (they hold the terminal id). Keys and value names are
/// matched without regard to case, as the registry does.
class FileRegistryStore : public IRegistryStore {
public:
    explicit FileRegistryStore(const QString &folder);

    bool ReadValue(const QString &key, const QString &name, QString &value) override;
    bool WriteValue(const QString &key, const QString &name, const QString &value) override;
    bool DeleteValue(const QString &key, const QString &name) override;

    /// The file that holds Key.
    QString KeyFile(const QString &key) const;

private:
    QMap<QString, QString> Load(const QString &key) const;
    bool Save(const QString &key, const QMap<QString, QString> &values) const;

    QString m_folder;
    std::mutex m_lock;
};

} // namespace platform
