#pragma once

#include "Foundation/FileSystem/OwnFiles.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>
#include <QtGlobal>

/// The folders of the settings that the user's programs write with QSettings or a saved file, which make them as the
/// umask says (under a umask of 000, writable by every account), made for this account alone first
/// (`FileSystem::OwnFiles::makeFolder`). Each gives why it could not, or nothing.
namespace OwnSettings {

inline QString makeFolder(const QString& folder)
{
    return QString::fromStdString(FileSystem::OwnFiles::makeFolder(folder.toStdString()));
}

/// The folder of the file.
inline QString makeFolderOf(const QString& file)
{
    return makeFolder(QFileInfo(file).absolutePath());
}

/// The folder of an organization's user settings (QSettings::UserScope), "Veltrane" or "Orvix".
inline QString makeOrganizationFolder(const QString& organization)
{
    return makeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + organization);
}

/// Why the file of `settings` may have been written by another account (`FileSystem::OwnFiles::distrust`); empty when
/// it is this account's alone, or not there.
inline QString distrust(const QSettings& settings)
{
    return QString::fromStdString(FileSystem::OwnFiles::distrust(settings.fileName().toStdString()));
}

/// The value of `key` of the user's own settings: `fallback` when their file may have been written by another account,
/// which is not read, so that a window or dialog takes its defaults (a folder to save in, a last user, a place on the
/// screen are not another's to choose). The first such read of a file says why, as a warning.
inline QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback = {})
{
    if (const QString why = distrust(settings); !why.isEmpty()) {
        static QMutex mutex;
        static QSet<QString> told;
        const QMutexLocker lock(&mutex);
        if (!told.contains(settings.fileName())) {
            told.insert(settings.fileName());
            qWarning("The settings file %s is not read: %s", qPrintable(settings.fileName()), qPrintable(why));
        }
        return fallback;
    }
    return settings.value(key, fallback);
}

} // namespace OwnSettings
