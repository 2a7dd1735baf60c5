#include "HPCClient/QueueKeys.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/Cipher/StoredString.h"
#include "Foundation/FileSystem/OwnFiles.h"
#include "ServiceLayer/PeerKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

namespace HPCServices {

namespace {

QString entryOf(const ConnectionId& id)
{
    return "Keys/" + id.host.toLower() + ":" + QString::number(id.port);
}

} // namespace

QString QueueKeys::filePath()
{
    return QString::fromStdString(EntityModel::ApplicationData::getApplicationFolder()) + "/QueueKeys.ini";
}

QString QueueKeys::distrust()
{
    return QString::fromStdString(FileSystem::OwnFiles::distrust(filePath().toStdString()));
}

QString QueueKeys::find(const ConnectionId& id)
{
    // A key that another account may have put here would have this account's programs prove themselves as the
    // account that the key names, to whichever queue that account chose.
    if (!distrust().isEmpty())
        return {};
    const QSettings file(filePath(), QSettings::IniFormat);
    const QString enciphered = file.value(entryOf(id)).toString();
    if (enciphered.isEmpty())
        return {};
    try {
        return QString::fromStdString(decryptStoredString(enciphered.toStdString(), CipherType::Message));
    } catch (const std::exception&) {
        return {};
    }
}

void QueueKeys::keep(const ConnectionId& id, const QString& key)
{
    if (!PeerKeys::parse(key))
        throw std::runtime_error("That is not a key of a queue: it reads \"account:secret\"");
    const std::string enciphered = encryptStoredString(key.trimmed().toStdString(), CipherType::Message);
    if (const std::string why = FileSystem::OwnFiles::makeFolder(QFileInfo(filePath()).absolutePath().toStdString());
        !why.empty())
        throw std::runtime_error(why);
    if (const std::string why = FileSystem::OwnFiles::distrust(filePath().toStdString(), true); !why.empty())
        throw std::runtime_error("The key is not kept in " + filePath().toStdString() + ": " + why);
    {
        QSettings file(filePath(), QSettings::IniFormat);
        file.setValue(entryOf(id), QString::fromStdString(enciphered));
        file.sync();
        if (file.status() != QSettings::NoError)
            throw std::runtime_error("Cannot write " + filePath().toStdString());
    }
    QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace HPCServices
