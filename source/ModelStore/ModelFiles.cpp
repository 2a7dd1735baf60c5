#include "ModelStore/ModelFiles.h"

#include <QJsonArray>

namespace ModelServer {

namespace {

const ModelResource& none()
{
    static const ModelResource empty;
    return empty;
}

ModelResource resourceOf(const QJsonObject& entry)
{
    return {entry.value("Path").toString().toStdString(), entry.value("Name").toString().toStdString(),
            entry.value("Category").toString().toStdString(), entry.value("Description").toString().toStdString(),
            entry.value("Id").toString().toStdString()};
}

QJsonArray entriesOf(const std::vector<ModelResource>& resources, bool withPaths)
{
    QJsonArray files;
    for (const ModelResource& resource : resources) {
        QJsonObject entry{{"Category", QString::fromStdString(resource.category)},
                          {"Name", QString::fromStdString(resource.fileName)},
                          {"Id", QString::fromStdString(resource.storeId)},
                          {"Description", QString::fromStdString(resource.description)}};
        if (withPaths)
            entry.insert("Path", QString::fromStdString(resource.localPath));
        files.append(entry);
    }
    return files;
}

QString fileIdOf(const QJsonObject& object, const char* category)
{
    for (const QJsonValue& entry : object.value("Manifest").toObject().value("Files").toArray())
        if (entry.toObject().value("Category").toString() == category)
            return entry.toObject().value("Id").toString();
    return {};
}

} // namespace

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool isSafeRelativeName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find(':') == 1)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (!isPlainName(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

void ModelFiles::addDBResource(const std::string& path, const std::string& name, const std::string& category)
{
    dbResources_.push_back({path, name, category, {}, {}});
}

void ModelFiles::populateDBResources(const QJsonObject& manifest)
{
    dbResources_.clear();
    for (const QJsonValue& entry : manifest.value("Files").toArray())
        dbResources_.push_back(resourceOf(entry.toObject()));
}

void ModelFiles::populateLocalResources(const QJsonObject& manifest, const std::string& folder)
{
    localResources_.clear();
    for (const QJsonValue& entry : manifest.value("Files").toArray()) {
        ModelResource resource = resourceOf(entry.toObject());
        // Only files that lie in the folder count: the manifest is a file of ours, but it is read back from disk.
        if (!resource.localPath.starts_with(folder + "/"))
            continue;
        localResources_.push_back(std::move(resource));
    }
}

const ModelResource& ModelFiles::getResource(bool local, const QString& category) const
{
    for (const ModelResource& resource : local ? localResources_ : dbResources_)
        if (resource.category == category.toStdString())
            return resource;
    return none();
}

void ModelFiles::updateLocalResultArchiveResource(const QString& id, const std::string& path, const std::string& name)
{
    std::erase_if(localResources_, [](const ModelResource& resource) { return resource.category == resultCategory; });
    localResources_.push_back({path, name, resultCategory, {}, id.toStdString()});
}

void ModelFiles::setDBResourcesImportPath(const ModelFiles& local)
{
    for (ModelResource& resource : dbResources_)
        for (const ModelResource& cached : local.localResources_)
            if (!resource.storeId.empty() && cached.storeId == resource.storeId)
                resource.localPath = cached.localPath;
}

QJsonObject ModelFiles::getManifest(bool local) const
{
    return {{"Files", entriesOf(local ? localResources_ : dbResources_, local)}};
}

QString ModelFiles::getModelFileId(const QJsonObject& object)
{
    return fileIdOf(object, modelCategory);
}

QString ModelFiles::getResultFileId(const QJsonObject& object)
{
    return fileIdOf(object, resultCategory);
}

} // namespace ModelServer
