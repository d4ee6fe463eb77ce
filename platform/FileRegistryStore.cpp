/*
 * Keeps each registry key as a JSON object of text values. Every public read, write or delete
 * takes m_lock and loads the key's whole file; a change is made in that map and Save then rewrites
 * the file. Nothing is cached, so a later call sees what is on disk. Load and Save do not lock,
 * and the mutex is not recursive, so they rely on the caller holding it and must not call the
 * public methods.
 */
#include "FileRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Value names keep the spelling they were first written with; lookups ignore case.
QMap<QString, QString>::iterator FindName(QMap<QString, QString> &values, const QString &name)
{
    // QMap's own lookup respects case, hence the scan. The iterator points into the caller's map,
    // which lets callers change or erase the entry in place.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it;
    return values.end();
}
} // namespace

FileRegistryStore::FileRegistryStore(const QString &folder) : m_folder(folder) {}

// Both slash styles and any letter case lead to the same file: "Soft\Run" and "soft/run" both
// become "soft%2Frun.json". Dots are encoded too, so ".." turns into "%2E%2E".
QString FileRegistryStore::KeyFile(const QString &key) const
{
    // Every character outside [a-z0-9_-] is percent-encoded, so no key can name
    // a path outside the folder.
    QString normal = key.toLower();
    normal.replace(u'\\', u'/');
    const QByteArray encoded = normal.toUtf8().toPercentEncoding("-_", ".~");
    return QDir(m_folder).filePath(QString::fromLatin1(encoded) + QStringLiteral(".json"));
}

// A file that cannot be opened or holds no JSON object gives an empty map; a member that is not a
// string is read as empty text.
QMap<QString, QString> FileRegistryStore::Load(const QString &key) const
{
    QMap<QString, QString> values;
    QFile f(KeyFile(key));
    if (!f.open(QIODevice::ReadOnly))
        return values;
    const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

bool FileRegistryStore::Save(const QString &key, const QMap<QString, QString> &values) const
{
    if (!QDir(m_folder).exists()) {
        if (!QDir().mkpath(m_folder))
            return false;
        // Applies only to a folder created here; an existing one keeps its permissions.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QJsonObject obj;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        obj.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed save
    // leaves the previous content. Permissions are narrowed before the data goes in. A failed
    // write needs no check of its own, as commit then returns false.
    QSaveFile f(KeyFile(key));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(kOwnerOnly);
    f.write(QJsonDocument(obj).toJson());
    return f.commit() && QFile::setPermissions(KeyFile(key), kOwnerOnly);
}

bool FileRegistryStore::ReadValue(const QString &key, const QString &name, QString &value)
{
    std::lock_guard guard(m_lock);
    auto values = Load(key);
    const auto it = FindName(values, name);
    if (it == values.end())
        return false;
    value = it.value();
    return true;
}

bool FileRegistryStore::WriteValue(const QString &key, const QString &name, const QString &value)
{
    std::lock_guard guard(m_lock);
    auto values = Load(key);
    const auto it = FindName(values, name);
    if (it != values.end())
        it.value() = value;
    else
        values.insert(name, value);
    return Save(key, values);
}

// False means either that the name was not there, in which case no file is touched, or that the
// save failed.
bool FileRegistryStore::DeleteValue(const QString &key, const QString &name)
{
    std::lock_guard guard(m_lock);
    auto values = Load(key);
    const auto it = FindName(values, name);
    if (it == values.end())
        return false;
    values.erase(it);
    return Save(key, values);
}

} // namespace platform
