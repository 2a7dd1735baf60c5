#include "Stowhaven/Room/LibraryManager.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/Types.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace LibraryManager {

using namespace EntityModel;

namespace {

const TypeRef Imported_From_t("Imported From");

/// Whether a library path names a place below the library's folder: relative, and no component of it is "..".
bool staysInside(const std::string& libraryPath)
{
    const QString path = QString::fromStdString(libraryPath);
    return !path.isEmpty() && !QDir::isAbsolutePath(path) && !path.split('/').contains("..") && !path.contains('\\');
}

} // namespace

LibraryManager::LibraryManager(std::string folder) : folder_(std::move(folder)) {}

std::string LibraryManager::defaultFolder()
{
    if (const char* folder = std::getenv("KV_ORVIX_LIBRARY_FOLDER"); folder && *folder)
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Orvix/Library";
}

void LibraryManager::index() const
{
    if (records_)
        return;
    records_.emplace();
    const QDir root(QString::fromStdString(folder_));
    QDirIterator files(root.path(), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths.append(files.next());
    paths.sort(); // a stable order, whatever the file system's
    const DataFactory& factory = modelDataFactory();
    for (const QString& path : paths) {
        const QString relative = root.relativeFilePath(path);
        if (relative.startsWith("Defaults/"))
            continue;
        LibraryRecord record{.libraryPath = relative.chopped(4).toStdString(), .filePath = path.toStdString()};
        try {
            const std::vector<EntityPtr> entities = EntityLoader(factory).loadModels(record.filePath);
            if (entities.empty())
                continue;
            const Entity& item = *entities.front();
            record.typeName = item.getType().getName();
            record.manufacturer = getStringValue(&item, Manufacturer_t);
            record.model = getStringValue(&item, Model_t);
            if (const Attribute* version = item.findAttribute(TypeRef("Version")); version && version->isDefined())
                record.version = version->doubleVal();
        } catch (const ModelError&) {
            continue; // not an item that this library can offer
        }
        records_->push_back(std::move(record));
    }
}

const LibraryRecord* LibraryManager::findByLibraryPath(const std::string& libraryPath) const
{
    index();
    for (const LibraryRecord& record : *records_)
        if (record.libraryPath == libraryPath)
            return &record;
    return nullptr;
}

const LibraryRecord* LibraryManager::getItemByTypeAndVendor(TypeRef type, const std::string& manufacturer,
                                                            const std::string& model) const
{
    if (manufacturer.empty() && model.empty())
        return nullptr;
    index();
    for (const LibraryRecord& record : *records_)
        if (TypeRef(record.typeName) == type && record.manufacturer == manufacturer && record.model == model)
            return &record;
    return nullptr;
}

EntityPtr LibraryManager::loadLibraryItem(const LibraryRecord& record, const DataFactory& factory) const
{
    std::vector<EntityPtr> entities = EntityLoader(factory).loadModels(record.filePath);
    if (entities.empty())
        throw ModelError(record.filePath + " holds no item");
    EntityPtr item = entities.front()->duplicate();
    if (Attribute* from = item->findAttribute(Imported_From_t))
        from->setValue(record.libraryPath);
    return item;
}

std::string LibraryDefaultLoader::getDefaultItemPath(TypeRef type) const
{
    return "Defaults/" + type.getName();
}

void LibraryDefaultLoader::setSelectedPath(const std::string& libraryPath, const std::string& libraryFilePath)
{
    selectedPath_ = libraryPath;
    selectedFile_ = libraryFilePath;
}

EntityPtr LibraryDefaultLoader::loadDefaultEntity(TypeRef type, const DataFactory& factory) const
{
    if (const LibraryRecord* record = library_.findByLibraryPath(selectedPath_);
        record && TypeRef(record->typeName) == type)
        return library_.loadLibraryItem(*record, factory);
    const std::string itemPath = selectedPath_.empty() ? getDefaultItemPath(type) : selectedPath_;
    const std::string defaultFile = library_.folder() + "/" + itemPath + ".xml";
    // The path may come from a change request or a loading-bay record (a type's name that another user wrote): only a
    // file of the library is read, never one that the path climbs or jumps to.
    if (staysInside(itemPath) && QFile::exists(QString::fromStdString(defaultFile))) {
        std::vector<EntityPtr> entities = EntityLoader(factory).loadModels(defaultFile);
        if (!entities.empty() && entities.front()->getType() == type)
            return entities.front()->duplicate();
    }
    return factory.createNewEntity(type);
}

} // namespace LibraryManager
