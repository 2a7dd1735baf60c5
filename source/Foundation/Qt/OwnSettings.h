#pragma once

#include "Foundation/FileSystem/OwnFiles.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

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

} // namespace OwnSettings
