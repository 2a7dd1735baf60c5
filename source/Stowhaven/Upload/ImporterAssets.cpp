// The records that the store keeps besides a version's files: assets, the loading bay, and the changes of a version.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/UploadCategories.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// The values that were set, by their element names; numbers in SI, within groups flattened.
void addValues(const CompositeAttribute& group, QJsonObject& record)
{
    for (const auto& member : group.attributes()) {
        if (member->getLink())
            continue;
        if (member->getKind() == Kind::Group) {
            addValues(*member->getComposite(), record);
            continue;
        }
        if (!member->isSet() || !member->isDefined() || member->getKind() == Kind::Password)
            continue;
        const QString key = q(member->getType().getElementName());
        if (member->getKind() == Kind::Number || member->getKind() == Kind::Integer)
            record[key] = member->doubleVal();
        else
            record[key] = q(member->toString());
    }
}

/// The store's ids of the files that the entity names, each under its attribute's element name with "_File":
/// "Front_Texture_File" of a "Front Texture".
void addFileIds(const Entity& entity, const CompositeAttribute& group, const std::vector<ReferenceFile>& known,
                QJsonObject& record)
{
    for (const auto& member : group.attributes()) {
        if (member->getLink())
            continue;
        if (member->getKind() == Kind::Group) {
            addFileIds(entity, *member->getComposite(), known, record);
            continue;
        }
        if (member->getKind() != Kind::FileName || !member->isDefined())
            continue;
        const QString path = q(entity.resolvePath(member->toString()));
        for (const ReferenceFile& file : known)
            if (file.path == path && !file.id.isEmpty())
                record[q(member->getType().getElementName()) + "_File"] = file.id;
    }
}

/// Rows, cages and zones hold assets of their own.
bool isContainer(const Entity& entity)
{
    return entity.is(Row_t) || entity.is(Cage_t) || entity.is(Zone_t);
}

} // namespace

bool ModelDatabaseImporter::isAssetEntity(TypeRef type)
{
    for (TypeRef asset : {Cabinet_t, IT_Equipment_t, PDU_t, Air_Cooling_Unit_t, UPS_t, RPP_Cabinet_t, Floor_Grille_t,
                          Row_t, Cage_t, Zone_t, Sensor_t})
        if (type == asset)
            return true;
    return false;
}

// No definition of this system has stored items or a library-item link, so an asset record has no stored-item keys.
QJsonObject ModelDatabaseImporter::getAssetJSON(const Entity& entity)
{
    QJsonObject record{
        {"EntityID", q(entity.getID())}, {"EntityType", q(entity.getType().getName())}, {"Name", q(entity.getName())}};
    addValues(entity, record);
    // Added attributes, of the entity and of its groups, by their own names.
    GenericAttributes generic;
    collectGeneric(entity, {}, generic);
    for (const auto& [group, member] : generic)
        if (member->isDefined())
            record[q(member->getType().getElementName())] = q(member->toString());
    // A cabinet's record carries its equipment, slot by slot, as the loading bay gives it back.
    if (entity.is(Cabinet_t)) {
        QJsonArray equipment;
        for (const Entity* item : entity.getOwnedChildEntitiesOfType(IT_Equipment_t, true))
            if (const Entity* slot = item->getOwnerEntity(); slot && slot->is(Slot_t)) {
                QJsonObject child = getAssetJSON(*item);
                child["Location_ID"] =
                    "U " + QString::number(static_cast<int>(getStandardDoubleValue(slot, Slot_Number_t, 0)));
                equipment.append(child);
            }
        record["ITEquipments"] = equipment;
    }
    return record;
}

void ModelDatabaseImporter::uploadReferencedFiles(const Entity& entity, std::vector<ReferenceFile>& known,
                                                  QString& error) const
{
    AccessDBData::AccessDBFileReferences references;
    QJsonObject scratch;
    AccessDBData::extractData(entity, scratch, references, AccessDBData::Extraction::FilesOnly);
    std::vector<ReferenceFile> files;
    for (const std::string& reference : references.paths()) {
        const QString path = q(entity.resolvePath(reference));
        if (!QFileInfo(path).isFile())
            continue;
        // A file that the store holds already, by its name, or that this upload sent, is not sent again.
        ReferenceFile file{path, QFileInfo(path).fileName(), {}};
        for (const ReferenceFile& each : known)
            if (each.path == file.path || (each.path.isEmpty() && each.name == file.name))
                file.id = each.id;
        files.push_back(file);
    }
    if (files.empty())
        return;
    client_->uploadReferencefiles(UploadCategories::textures, files, error);
    known.insert(known.end(), files.begin(), files.end());
}

std::vector<ReferenceFile> ModelDatabaseImporter::storedTextures(QString& error) const
{
    QJsonArray listed;
    client_->listAllFile(UploadCategories::textures, listed, error);
    std::vector<ReferenceFile> stored;
    for (const QJsonValue& file : listed)
        stored.push_back({{}, file.toObject().value("Name").toString(), file.toObject().value("_id").toString()});
    return stored;
}

void ModelDatabaseImporter::collectAssets(const Entity& owner, const Entity* ownerForRecord, AssetCollection& assets,
                                          std::vector<ReferenceFile>& textures) const
{
    for (const Entity* child : owner.getChildren()) {
        if (!isAssetEntity(child->getType())) {
            collectAssets(*child, child, assets, textures);
            continue;
        }
        QString textureError;
        uploadReferencedFiles(*child, textures, textureError);
        QJsonObject record = getAssetJSON(*child);
        addFileIds(*child, *child, textures, record);
        record["Owner Entity ID"] = ownerForRecord ? q(ownerForRecord->getID()) : QString();
        if (assets.empty() || assets.back().size() >= assetBatchSize)
            assets.emplace_back();
        assets.back().append(record);
        if (isContainer(*child))
            collectAssets(*child, child, assets, textures);
    }
}

bool ModelDatabaseImporter::addAssets(const QString& modelId, const QString& versionId, Entity* bounding,
                                      const QJsonObject& geometryRecord, QString& error) const
{
    if (!bounding || !bounding->is(Room_t))
        return true;
    AssetCollection assets;
    std::vector<ReferenceFile> textures;
    {
        const Profiling::ProfileScope listTiming("ListAssetTextures");
        QString listError;
        textures = storedTextures(listError);
    }
    {
        const Profiling::ProfileScope collectTiming("CollectAssetDataAndUploadTextures");
        collectAssets(bounding->getRootOwner(), nullptr, assets, textures);
    }
    const Profiling::ProfileScope uploadTiming("UploadAssets");
    // The raised floor goes with the assets, as the last record.
    if (!geometryRecord.isEmpty()) {
        if (assets.empty() || assets.back().size() >= assetBatchSize)
            assets.emplace_back();
        assets.back().append(geometryRecord);
    }
    // Every batch must be stored: a store that lost any of them has an incomplete inventory of the room.
    bool all = true;
    for (const QJsonArray& batch : assets) {
        QString batchError;
        if (!client_->addAssets(modelId, versionId, batch, batchError)) {
            all = false;
            error = batchError;
        }
    }
    return all;
}

bool ModelDatabaseImporter::uploadRoomDelta(const ModelDelta& delta, QString& deltaFileId, QString& error) const
{
    if (delta.empty()) {
        error = "The version changed nothing";
        return false;
    }
    QTemporaryFile file(QDir::tempPath() + "/VersionXXXXXX.delta");
    if (!file.open()) {
        error = "No temporary file for the room delta";
        return false;
    }
    file.close();
    try {
        delta.save(file.fileName().toStdString());
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
        return false;
    }
    return client_->uploadFile(file.fileName(), "", UploadCategories::modelDeltas, deltaFileId, error);
}

bool ModelDatabaseImporter::addRoomEditChangeRequest(const ModelDelta& delta, const QString& modelId,
                                                     const QString& versionId, QString& error) const
{
    if (delta.empty())
        return true;
    QJsonArray details;
    for (const ModelDelta::Change& change : delta.changes())
        details.append(QJsonObject{{"EntityID", q(change.id)},
                                   {"EntityType", q(change.type)},
                                   {"Name", q(change.name)},
                                   {"Change", q(change.what)}});
    QString deltaId, deltaError;
    uploadRoomDelta(delta, deltaId, deltaError);
    QJsonObject document{{"CR", QJsonObject{{"Room", const_cast<ModelDatabaseImporter*>(this)->getModelName()},
                                            {"Username", client_->userName()},
                                            {"Origin", "Room"}}},
                         {"changes", QJsonArray{QJsonObject{{"name", "Changes from OrvixRoom"}}}},
                         {"Merged", true},
                         {"Change_Details", details},
                         {"Model Version Id", versionId}};
    if (!deltaId.isEmpty())
        document["ModelDeltaFileID"] = deltaId;
    return !client_->addChangeRequest(modelId, document, error).isEmpty();
}

namespace {

/// The record of a loading-bay item: its asset record and the room that it left.
QJsonObject bayRecord(const Entity& entity)
{
    QJsonObject record = ModelDatabaseImporter::getAssetJSON(entity);
    const Entity* room = EntityFetcher::getRoom(&entity);
    record["Room"] = room ? q(room->getName()) : QString("");
    return record;
}

/// The types that the loading bay takes: the assets, stored items, and power strips, which are no asset but which a
/// change request moves to the loading bay as it moves equipment; without them that move would always be refused.
bool isBayItem(const Entity& entity)
{
    return ModelDatabaseImporter::isAssetEntity(entity.getType()) || entity.is(Power_Strip_t) ||
           entity.is(TypeRef("Stored Item"));
}

/// The entity alone in a file of its own, for the loading bay.
bool saveForBay(const Entity& entity, QTemporaryFile& file, QString& error)
{
    if (!file.open()) {
        error = "No temporary file for the loading bay";
        return false;
    }
    file.close();
    try {
        // The item leaves its room: references to what stays there, such as a strip's supply, do not go with it.
        EntityPtr item = entity.copy();
        for (Entity* part : item->getSubtree())
            for (EntityLink* link : part->getEntityLinks()) {
                if (link->isOwning() || !link->isDefined())
                    continue;
                std::string kept;
                const QStringList ids =
                    QString::fromStdString(std::get<std::string>(link->getValue())).split(' ', Qt::SkipEmptyParts);
                for (const QString& id : ids)
                    if (item->findEntity(id.toStdString()))
                        kept += id.toStdString() + " ";
                link->setValue(kept);
            }
        EntitySaver(*EntityEditor::getDataFactory())
            .saveEntities({item.get()}, file.fileName().toStdString(), {.zipped = false});
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
        return false;
    }
}

} // namespace

QString ModelDatabaseImporter::addToLoadingBay(const Entity* entity, const QString& subPath, QString& error) const
{
    if (!entity || !client_)
        return {};
    if (!isBayItem(*entity)) {
        error = "Unsupported entity type. " + q(entity->getType().getName());
        return {};
    }
    std::vector<ReferenceFile> known = storedTextures(error);
    uploadReferencedFiles(*entity, known, error);
    QJsonObject record = bayRecord(*entity);
    addFileIds(*entity, *entity, known, record);
    const QString roomName = record["Room"].toString();
    // Outside a room the sub-path stands alone, where a leading "/" would file the item under a folder without a name.
    record["LoadingBayPath"] = subPath.isEmpty() ? roomName : roomName + "/" + subPath;
    QTemporaryFile file(QDir::tempPath() + "/LoadingBayXXXXXX.xml");
    if (!saveForBay(*entity, file, error))
        return {};
    return client_->addAssetToLoadingBay(record, file.fileName(), error);
}

bool ModelDatabaseImporter::editLoadingBayItem(const Entity* entity, const QString& itemId, QString& error) const
{
    if (!entity || !client_) {
        error = "No item, or no model store";
        return false;
    }
    if (!isBayItem(*entity)) {
        error = "Unsupported entity type. " + q(entity->getType().getName());
        return false;
    }
    std::vector<ReferenceFile> known = storedTextures(error);
    uploadReferencedFiles(*entity, known, error);
    QJsonObject record = bayRecord(*entity);
    addFileIds(*entity, *entity, known, record);
    QTemporaryFile file(QDir::tempPath() + "/LoadingBayXXXXXX.xml");
    if (!saveForBay(*entity, file, error))
        return false;
    // The bay keeps an item under its entity's ID: its record is replaced, or the item is added, so that an item of
    // the room that the bay never held can still go to it (editing a record that is not there would refuse the move).
    // An item that the caller names by its own id is that one, whatever entity ID its old record gave.
    QJsonArray items;
    if (!client_->listLoadingBayAssets("", items, error))
        return false;
    for (const QJsonValue& item : items)
        if (!itemId.isEmpty() && item.toObject().value("_id").toString() == itemId)
            return client_->editLoadingBayItem(itemId, record, file.fileName(), error);
    for (const QJsonValue& item : items)
        if (item.toObject().value("EntityID").toString() == q(entity->getID()))
            return client_->editLoadingBayItem(item.toObject().value("_id").toString(), record, file.fileName(), error);
    const QString added = client_->addAssetToLoadingBay(record, file.fileName(), error);
    if (!added.isEmpty())
        addedBayItems_ << added;
    return !added.isEmpty();
}

} // namespace ModelServer
