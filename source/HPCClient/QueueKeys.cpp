#include "HPCClient/QueueKeys.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/Cipher/StoredString.h"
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

QString QueueKeys::find(const ConnectionId& id)
{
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
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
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
