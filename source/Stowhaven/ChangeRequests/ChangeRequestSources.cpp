// Where a new item comes from: the model store's loading bay, its library items, and the local library.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Stowhaven/ChangeRequests/ChangeRequestStore.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

/// The most that a library item's package from the store may unpack into, and the most entries that it may hold. A
/// package is one item's definition with its configurations and pictures, far below either; it is fetched unasked by
/// a merge, and a few kilobytes of it may claim, and unpack to, gigabytes or millions of files in the temporary folder.
constexpr std::uint64_t largestUnpackedPackage = std::uint64_t{512} << 20;
constexpr std::size_t mostPackageEntries = 10000;

/// Why the package open in `zip`, which the store calls `name`, is not unpacked, or nothing when it may be. Its
/// entries' sizes are weighed before anything is written.
QString unpackingRefusal(const FileSystem::ZipArchive& zip, const QString& name)
{
    if (const std::size_t entries = zip.listEntries().size(); entries > mostPackageEntries)
        return QString("The library item package %1 holds %2 entries, more than the %3 that a package may hold. ")
            .arg(name)
            .arg(entries)
            .arg(mostPackageEntries);
    if (zip.unpackedSize() > largestUnpackedPackage)
        return QString("The library item package %1 unpacks to more than %2 MiB. ")
            .arg(name)
            .arg(largestUnpackedPackage >> 20);
    return {};
}

/// The first entity of that type in the file, in file order; the others are dropped. An item that comes back to the
/// room keeps its IDs, and so the references to it, unless the room has given them to others meanwhile.
EntityPtr takeFirstOfType(std::vector<EntityPtr>& entities, TypeRef type, const Entity* room)
{
    for (EntityPtr& entity : entities)
        if (entity->is(type)) {
            const Entities subtree = entity->getSubtree();
            const bool free = room && std::ranges::none_of(subtree, [&](const Entity* e) {
                                  return room->findEntity(e->getID()) != nullptr;
                              });
            return free ? std::move(entity) : entity->duplicate();
        }
    return nullptr;
}

/// The text members of a loading-bay record, by the attribute that each sets.
std::vector<std::pair<TypeRef, QString>> recordTexts(const QJsonObject& record)
{
    std::vector<std::pair<TypeRef, QString>> texts;
    const auto add = [&](TypeRef type, const QJsonValue& value) {
        if (value.isString())
            texts.emplace_back(type, value.toString());
    };
    add(Unique_ID_t, record["Unique_ID"]);
    const QJsonObject status = record["Installation_Status_Type"].toObject();
    add(Installation_Status_t, status["Name"]);
    add(Installation_Status_ID_t, status["Status_ID"]);
    add(Installation_Status_Behaviour_t, status["Behaviour"]);
    for (const char* key : {"Installation_Date", "Manufacturer", "Model", "Type", "Server_Name", "Mount_Style",
                            "Asset_Number", "Power_Definition", "Utilisation_Definition", "Budget_Definition"})
        add(TypeRef(key), record[key]);
    const QJsonObject custom = record["Custom_Attributes"].toObject();
    for (auto member = custom.begin(); member != custom.end(); ++member)
        add(TypeRef(member.key().toStdString()), member.value());
    return texts;
}

std::vector<std::pair<TypeRef, double>> recordNumbers(const QJsonObject& record)
{
    std::vector<std::pair<TypeRef, double>> numbers;
    const std::pair<const char*, TypeRef> keys[] = {{"Depth", Depth_t},
                                                    {"Width", Width_t},
                                                    {"Height", Height_t},
                                                    {"Power Utilisation", Power_Utilisation_t},
                                                    {"Power_Utilisation", Power_Utilisation_t},
                                                    {"Name_Plate_Power", Name_Plate_Power_t},
                                                    {"Weight", Weight_t},
                                                    {"Power_Cords", Power_Cords_t},
                                                    {"Cabinet_Power_Limit", Cabinet_Power_Limit_t},
                                                    {"Budget_Utilisation", Budget_Utilisation_t}};
    for (const auto& [key, type] : keys)
        if (record[key].isDouble())
            numbers.emplace_back(type, record[key].toDouble());
    return numbers;
}

} // namespace

EntityPtr JSONModelVersion::loadFromLoadingBay(ChangeRequestStore* client, const QJsonObject& item, const TypeRef& type)
{
    if (!item["IsLoadingBayItem"].toBool())
        return nullptr;
    const QString fileId = text(item, "FileId");
    const QString bayId = text(item, "LoadingBayID");
    if (bayId.isEmpty())
        return nullptr;
    if (fileId.isEmpty()) {
        addToLog("Loaded from loading bay by id: " + bayId);
        EntityPtr entity = convertJSONAssetToEntity(client, item);
        if (entity)
            installSource_ = "Loading Bay";
        return entity;
    }
    if (!client) {
        addErrorToLog("Failed to load from loading bay by fileId: no model store");
        return nullptr;
    }
    QTemporaryFile target(QDir::tempPath() + "/LoadingBayXXXXXX.xml");
    if (!target.open()) {
        addErrorToLog("Failed to load from loading bay by fileId: no temporary file");
        return nullptr;
    }
    target.close();
    addToLog("Load from loading bay by fileid: " + fileId);
    QString error;
    if (!client->downloadFile(fileId, ChangeRequestStore::loadingBayFiles, target.fileName(), error)) {
        addErrorToLog("Failed to load from loading bay by fileId " + error);
        return nullptr;
    }
    EntityPtr entity;
    try {
        std::vector<EntityPtr> entities =
            EntityLoader(*EntityEditor::getDataFactory()).loadModels(target.fileName().toStdString());
        entity = takeFirstOfType(entities, type, mergeRoot_);
    } catch (const std::exception& failure) {
        addErrorToLog("Exception thrown: " + QString::fromStdString(failure.what()));
        return nullptr;
    }
    if (entity) {
        // The file is another user's, and every file that the item names goes up with the room's next version: one
        // named outside the room's folder is dropped, as a request's own value would be.
        const std::function<void(Entity&, CompositeAttribute&)> dropOutside = [&](Entity& owner,
                                                                                  CompositeAttribute& composite) {
            for (const auto& member : composite.attributes()) {
                if (member->getKind() == Kind::Group || member->getKind() == Kind::Counted)
                    dropOutside(owner, *member->getComposite());
                else if (member->getKind() == Kind::FileName && member->isDefined())
                    if (const QString refusal =
                            refusedFileReference(owner, member->getType(), QString::fromStdString(member->toString()));
                        !refusal.isEmpty()) {
                        addErrorToLog(refusal);
                        member->reset();
                    }
            }
        };
        for (Entity* each : entity->getSubtree())
            dropOutside(*each, *each);
        // The file leaves the loading bay only once the merged version is stored, so that a failed upload keeps it.
        takenLoadingBayFiles_.append(fileId);
        addToLog("Loaded from loading bay by fileid: " + fileId);
        installSource_ = "Loading Bay";
    }
    return entity;
}

EntityPtr JSONModelVersion::convertJSONAssetToEntity(ChangeRequestStore* client, const QJsonObject& record)
{
    QString libraryPath = text(record, "Library_Path");
    const QString typeName = text(record, "EntityType");
    const TypeRef type(typeName.toStdString());
    const DataFactory& factory = *EntityEditor::getDataFactory();
    // The record's type is another user's text, and names the list that the item joins: one that names no entity type
    // of the model is refused before any source is tried, where a library item of whatever type it held would
    // otherwise be taken for it.
    if (type.empty() || !factory.isEntity(type)) {
        addErrorToLog("Unknown entity type: " + typeName);
        return nullptr;
    }
    EntityPtr entity;
    if (!libraryPath.isEmpty())
        entity = loadLibraryItemFromModelStore(client, libraryPath);
    QString libraryFilePath;
    if (!entity)
        entity = validateLibraryPath(type, text(record, "Manufacturer"), text(record, "Model"), libraryPath,
                                     libraryFilePath);
    if (!entity) {
        const ::LibraryManager::LibraryManager library;
        ::LibraryManager::LibraryDefaultLoader loader(library);
        if (libraryPath.isEmpty()) {
            const QString typeText = text(record, "Type");
            loader.setSelectedPath(
                loader.getDefaultItemPath(TypeRef((typeText.isEmpty() ? typeName : typeText).toStdString())), "");
        } else
            loader.setSelectedPath(libraryPath.toStdString(), "");
        entity = loader.loadDefaultEntity(type, factory);
    }
    for (const auto& [attribute, value] : recordTexts(record))
        if (entity->findAttribute(attribute)) {
            if (const QString refusal = refusedFileReference(*entity, attribute, value); !refusal.isEmpty())
                addErrorToLog(refusal);
            else
                EntityEditor::setValueNoThrow(*entity, attribute, value.toStdString());
        }
    for (const auto& [attribute, value] : recordNumbers(record))
        if (entity->findAttribute(attribute))
            EntityEditor::setSIValueNoThrow(*entity, attribute, value);
    if (entity->is(Cabinet_t) && typeName == "Cabinet")
        for (const QJsonValue& element : record["ITEquipments"].toArray()) {
            const QJsonObject equipmentRecord = element.toObject();
            EntityPtr equipment = convertJSONAssetToEntity(client, equipmentRecord);
            if (!equipment)
                continue;
            const QString location = text(equipmentRecord, "Location_ID");
            const int space = location.lastIndexOf(' ');
            const int number = space < 0 ? 0 : location.mid(space + 1).toInt();
            if (Entity* slot = EntityFetcher::getCabinetSlot(number, *entity))
                slot->link(Equipment_t).insert(std::move(equipment));
            else // the equipment is dropped: the log says so, or the merge would lose it unseen
                addErrorToLog("Cabinet " + QString::fromStdString(entity->getName()) + " has no slot for " +
                              text(equipmentRecord, "Unique_ID") + " at " + location);
        }
    return entity;
}

EntityPtr JSONModelVersion::loadLibraryItemFromModelStore(ChangeRequestStore* client, const QString& libraryPath)
{
    addToLog("Load library item from model store: " + libraryPath);
    QString error;
    EntityPtr result;
    QJsonObject record;
    if (!client)
        error = "No model store. ";
    else if (client->getLibraryItem(libraryPath, record, error)) {
        const QString id = text(record, "_id");
        QString fileId;
        if (id.isEmpty())
            error = "Library item missing _id. ";
        else if (!client->hasFile(id + ".item", ChangeRequestStore::libraryItemFiles, fileId, error))
            error = "Library item file not found in database. " + id + ".item";
        else {
            QTemporaryDir folder(QDir::tempPath() + "/LibraryXXXXXX");
            const QString package = folder.filePath("package.zip");
            const QString extracted = folder.filePath("item");
            if (!folder.isValid())
                error = "No temporary folder. ";
            else if (client->downloadFile(fileId, ChangeRequestStore::libraryItemFiles, package, error)) {
                FileSystem::ZipArchive zip(package.toStdString(), FileSystem::ZipArchive::OpenMode::Read);
                const QString refusal = zip ? unpackingRefusal(zip, id + ".item") : QString();
                const auto paths =
                    zip && refusal.isEmpty() ? zip.extractFromZip(extracted.toStdString()) : std::nullopt;
                if (!refusal.isEmpty())
                    error = refusal;
                else if (!paths)
                    error = "The library item package " + id + ".item is damaged. ";
                else {
                    QString itemFile, itemFolder, standard;
                    for (const QFileInfo& entry : QDir(extracted).entryInfoList(
                             QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                        if (entry.isDir())
                            itemFolder = entry.filePath();
                        else if (entry.suffix() == "xml")
                            itemFile = entry.filePath();
                    // The standard configuration named like the item file, in the item's folder (or the folder that
                    // the item file's name gives); only without it the last one that the package holds.
                    if (!itemFile.isEmpty()) {
                        const QString folderOfItem =
                            itemFolder.isEmpty() ? itemFile.left(itemFile.size() - 4) : itemFolder;
                        const QString named =
                            folderOfItem + "/Standard Configurations/" + QFileInfo(itemFile).fileName();
                        if (QFileInfo::exists(named))
                            standard = named;
                    }
                    if (standard.isEmpty())
                        for (const std::string& path : *paths)
                            if (QString::fromStdString(path).endsWith(".xml") &&
                                QString::fromStdString(path).contains("/Standard Configurations/"))
                                standard = QString::fromStdString(path);
                    // The first entity is the item; the others of the file (its library's own entries) are not
                    // kept, as the entity model here holds no loose entities.
                    const auto load = [&](const QString& file) {
                        std::vector<EntityPtr> entities =
                            EntityLoader(*EntityEditor::getDataFactory()).loadModels(file.toStdString());
                        if (!entities.empty())
                            result = entities.front()->duplicate();
                    };
                    try {
                        if (itemFile.isEmpty())
                            throw std::runtime_error("the package holds no item file");
                        load(itemFile);
                        error.clear();
                    } catch (const std::exception& failure) {
                        error = QString::fromStdString(failure.what());
                        // A cabinet's package may keep its item among its standard configurations.
                        // Worded, misspelling and all, as the merge logs that the store keeps have always said it:
                        // a reader of them may search for this text.
                        if (standard.isEmpty())
                            error = "Failed for find standard configuration for cabinet.";
                        else
                            try {
                                load(standard);
                                error.clear();
                            } catch (const std::exception& again) {
                                error = QString::fromStdString(again.what());
                            }
                    }
                    // The item records the library path that it came by, as an item of the local library does, so
                    // that the install does not take it for an approximation of the one asked for.
                    if (result) {
                        if (Attribute* from = result->findAttribute(Imported_From_t))
                            from->setValue(libraryPath.toStdString());
                        addToLog("Loaded library item from model store: " + libraryPath);
                    }
                }
            }
        }
    }
    if (result)
        installSource_ = "Library";
    else
        addErrorToLog("Failed to load library item from model store: " + error);
    return result;
}

EntityPtr JSONModelVersion::validateLibraryPath(const TypeRef& type, const QString& manufacturer, const QString& model,
                                                QString& libraryPath, QString& libraryFilePath)
{
    const ::LibraryManager::LibraryManager library;
    const DataFactory& factory = *EntityEditor::getDataFactory();
    const auto load = [&](const ::LibraryManager::LibraryRecord& record, const QString& how) -> EntityPtr {
        try {
            EntityPtr entity = library.loadLibraryItem(record, factory);
            addToLog("Loaded item by " + how);
            installSource_ = "Library";
            return entity;
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    if (!libraryPath.isEmpty()) {
        const auto* record = library.findByLibraryPath(libraryPath.toStdString());
        if (record && TypeRef(record->typeName) == type) {
            libraryPath = QString::fromStdString(record->libraryPath);
            libraryFilePath = QString::fromStdString(record->filePath);
            addToLog("Found item by Library Path: " + libraryPath);
            if (EntityPtr entity = load(*record, "Library Path: " + libraryPath))
                return entity;
            addErrorToLog("Failed to load item by Library Path: " + libraryPath);
        } else
            addErrorToLog("Failed to find item by Library Path: " + libraryPath);
        libraryPath.clear();
        libraryFilePath.clear();
    }
    const QString make = manufacturer + ", " + model;
    if (const auto* record = library.getItemByTypeAndVendor(type, manufacturer.toStdString(), model.toStdString())) {
        libraryPath = QString::fromStdString(record->libraryPath);
        libraryFilePath = QString::fromStdString(record->filePath);
        addToLog("Found item by Manufacturer and Model: " + make + " - " + libraryPath);
        if (EntityPtr entity = load(*record, "Manufacturer and Model: " + make + " - " + libraryPath))
            return entity;
        addErrorToLog("Failed to load item by Manufacturer and Model: " + make);
    } else
        addErrorToLog("Failed to find item by Manufacturer and Model: " + make);
    libraryPath.clear();
    libraryFilePath.clear();
    return nullptr;
}

} // namespace ModelServer
