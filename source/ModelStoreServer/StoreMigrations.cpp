#include "ModelStoreServer/StoreServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <memory>
#include <set>

// The store's schema grew in steps; a store of an older schema keeps its data as it was then, and each migration
// below brings one step of it to the present layout. Every migration works on the store's own data in the request's
// transaction, and a second run finds nothing left to do.
//
//   below 1-3  the files of versions, the loading bay, room geometry, assets and the library lay in the shared
//              bucket "fs" (moveFiles, named by the fields of the records that hold their ids)
//   below 4    a version's room summaries were documents of "roomSummaries" ("Version Id", "Summary", ...)
//   below 5    a version's room geometry file was named by a document of "roomGeometry" ("Version Id", "File Id")
//   below 6    a version named its result archive by its field "Results File Id", beside its model's "File Id"
//   below 7    assets were one document each in "assetRecords" ("Version Id" and the asset's fields)
//   below 8    entity fields were written with blanks ("Unique ID"); the display-name rules and custom properties
//              sat in the options ("Display Properties", "Custom Properties"); a change request from the gateway
//              kept its ids in "Gateway Data" ("External ID 1", "External ID 2"); cabinet permissions were
//              documents of "cabinetOwnership" ("Cabinet", "Access"); installation status types had no description

namespace ModelStoreServer {

namespace {

OperationReply ok(QJsonObject body = {})
{
    return {200, std::move(body)};
}

/// The fields of an entity's record that were once written with blanks, and their names now.
const std::pair<const char*, const char*> renamedFields[] = {
    {"Unique ID", "Unique_ID"},
    {"Location ID", "Location_ID"},
    {"Entity ID", "EntityID"},
    {"Entity Type", "EntityType"},
    {"Installation Status Type", "Installation_Status_Type"},
    {"Installation Date", "Installation_Date"},
    {"Server Name", "Server_Name"},
    {"Name Plate Power", "Name_Plate_Power"},
    {"Mount Style", "Mount_Style"},
    {"Asset Number", "Asset_Number"},
    {"Power Cords", "Power_Cords"},
    {"Power Definition", "Power_Definition"},
    {"Cabinet Power Limit", "Cabinet_Power_Limit"},
    {"Utilisation Definition", "Utilisation_Definition"},
    {"Budget Definition", "Budget_Definition"},
    {"Budget Utilisation", "Budget_Utilisation"},
    {"Library Path", "Library_Path"},
    {"Library File Path", "Library_File_Path"},
    {"Custom Attributes", "Custom_Attributes"},
    {"IT Equipments", "ITEquipments"},
};

/// Renames the old fields of an entity's record and of the records that it holds. Where both names are there with
/// different values, both stay, for an administrator to look at. Counts the fields renamed.
int renameFields(QJsonObject& record)
{
    int renamed = 0;
    for (const auto& [old, present] : renamedFields)
        if (record.contains(old) && (!record.contains(present) || record.value(present) == record.value(old))) {
            record.insert(present, record.take(old));
            ++renamed;
        }
    for (const char* nested : {"ITEquipments", "Details"}) {
        QJsonValue value = record.value(nested);
        if (value.isArray()) {
            QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                QJsonObject item = items[i].toObject();
                renamed += renameFields(item);
                items[i] = item;
            }
            record.insert(nested, items);
        } else if (value.isObject()) {
            QJsonObject item = value.toObject();
            renamed += renameFields(item);
            record.insert(nested, item);
        }
    }
    return renamed;
}

/// The ids that the fields hold in a record and in the equipment that it holds.
void collectIds(const QJsonObject& record, const QStringList& fields, std::set<QString>& ids)
{
    for (const QString& field : fields)
        if (const QString id = record.value(field).toString(); !id.isEmpty())
            ids.insert(id);
    for (const QJsonValue& item : record.value("ITEquipments").toArray())
        collectIds(item.toObject(), fields, ids);
}

} // namespace

void StoreServer::addMigrationOperations()
{
    operations_["moveFiles"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString collection = request.value("collection").toString();
        const QString from = request.value("fromBucket").toString();
        const QString to = request.value("toBucket").toString();
        if (!isPlainName(from) || !isPlainName(to) || from == to)
            return OperationReply::failure(400, "A move needs two plain bucket names");
        QStringList fields;
        for (const QJsonValue& field : request.value("fileIDs").toArray())
            fields << field.toString();
        if (fields.isEmpty())
            return OperationReply::failure(400, "A move needs the fields that hold the file ids");

        std::set<QString> ids;
        if (collection == "Model Versions") {
            for (const QJsonValue& version : database_.allVersions())
                collectIds(version.toObject(), fields, ids);
        } else if (collection == "Loading Bay") {
            for (const QJsonValue& item : database_.documents("loadingBay"))
                collectIds(item.toObject(), fields, ids);
        } else if (collection == "Room Geometry") {
            for (const QJsonValue& geometry : database_.documents("roomGeometry"))
                collectIds(geometry.toObject(), fields, ids);
        } else if (collection == "Assets") {
            for (const QJsonValue& batch : database_.documents("assets"))
                for (const QJsonValue& asset : batch.toObject().value("assets").toArray())
                    collectIds(asset.toObject(), fields, ids);
            for (const QJsonValue& asset : database_.documents("assetRecords"))
                collectIds(asset.toObject(), fields, ids);
        } else if (collection == "Library Items" || collection == "Library Item Details") {
            for (const QJsonValue& item : database_.documents("libraryItems"))
                collectIds(collection == "Library Items" ? item.toObject()
                                                         : item.toObject().value("Details").toObject(),
                           fields, ids);
        } else {
            return OperationReply::failure(404, "No such collection: " + collection);
        }

        // The rows first, all of them: a file that cannot move (the target bucket has one of that id already) fails
        // the request while every file still lies where its row says.
        std::set<QString> moved;
        for (const QString& id : ids) {
            if (!isPlainName(id) || !database_.file(from, id))
                continue;
            if (database_.file(to, id))
                return OperationReply::failure(409, "The bucket " + to + " has a file " + id + " already");
            if (database_.moveFile(from, id, to))
                moved.insert(id);
        }
        // A version's manifest names each file's bucket, which the clients fetch it from.
        for (const QJsonValue& value : database_.allVersions()) {
            QJsonObject version = value.toObject();
            QJsonObject manifest = version.value("Manifest").toObject();
            QJsonArray files = manifest.value("Files").toArray();
            bool changed = false;
            for (qsizetype i = 0; i < files.size(); ++i) {
                QJsonObject file = files[i].toObject();
                if (file.value("Category").toString() == from && moved.count(file.value("Id").toString())) {
                    file.insert("Category", to);
                    files[i] = file;
                    changed = true;
                }
            }
            if (changed) {
                manifest.insert("Files", files);
                version.insert("Manifest", manifest);
                database_.updateVersion(version.value("_id").toString(), version);
            }
        }
        // Then the files. Should one not move, or the transaction not commit, the rows roll back and the files
        // that moved go back to where the rows say they are.
        auto renamed = std::make_shared<std::vector<std::pair<QString, QString>>>();
        const auto moveBack = [renamed] {
            for (auto step = renamed->rbegin(); step != renamed->rend(); ++step)
                QFile::rename(step->second, step->first);
        };
        for (const QString& id : moved) {
            const QString source = database_.blobPath(from, id);
            const QString target = database_.blobPath(to, id);
            if (!QFileInfo::exists(source))
                continue;
            if (!QDir().mkpath(QFileInfo(target).path()) || QFileInfo::exists(target) ||
                !QFile::rename(source, target)) {
                moveBack();
                return OperationReply::failure(500, "Cannot move file " + id + " to " + to);
            }
            renamed->emplace_back(source, target);
        }
        OperationReply reply = ok({{"moved", static_cast<int>(moved.size())}});
        reply.undo = moveBack;
        return reply;
    };

    // Fills each version of a model with members of an old document of its own, which then goes.
    const auto intoVersions = [this](const QString& collection,
                                     const std::function<bool(QJsonObject & version, const QJsonObject& old)>& merge) {
        int merged = 0;
        for (const StoreDatabase::Entry& entry : database_.entries(collection)) {
            const QJsonObject& old = entry.document;
            const QString versionId = old.value("Version Id").toString();
            const QString model = database_.modelOfVersion(versionId);
            if (model.isEmpty())
                continue; // a document of a version that is gone: left for an administrator to look at
            QJsonObject version = *database_.version(model, versionId);
            if (!merge(version, old))
                continue; // names a file that the store lacks, or disagrees with the version: left for an
                          // administrator to look at
            database_.updateVersion(versionId, version);
            database_.removeDocument(collection, entry.id);
            ++merged;
        }
        return merged;
    };
    // Adds a file that a version names outside its manifest, under the file's bucket and name; false when the store
    // has no such file.
    const auto addToManifest = [this](QJsonObject& version, const QString& fileId) {
        QJsonObject manifest = version.value("Manifest").toObject();
        QJsonArray files = manifest.value("Files").toArray();
        for (const QJsonValue& file : files)
            if (file.toObject().value("Id").toString() == fileId)
                return true;
        const QString bucket = database_.bucketOf(fileId);
        if (bucket.isEmpty())
            return false;
        files.append(QJsonObject{{"Category", bucket},
                                 {"Name", database_.file(bucket, fileId)->value("Name")},
                                 {"Id", fileId},
                                 {"Description", ""}});
        manifest.insert("Files", files);
        version.insert("Manifest", manifest);
        return true;
    };

    operations_["moveSummaryToVersion"] = [intoVersions](const SessionUser&, const QJsonObject&) {
        return ok({{"moved", intoVersions("roomSummaries", [](QJsonObject& version, const QJsonObject& old) {
                        // A summary that the version holds already with other values is the version's own.
                        for (auto member = old.begin(); member != old.end(); ++member)
                            if (member.key().startsWith("Summary") && version.contains(member.key()) &&
                                version.value(member.key()) != member.value())
                                return false;
                        for (auto member = old.begin(); member != old.end(); ++member)
                            if (member.key().startsWith("Summary"))
                                version.insert(member.key(), member.value());
                        return true;
                    })}});
    };
    operations_["moveGeometryToModel"] = [intoVersions, addToManifest](const SessionUser&, const QJsonObject&) {
        return ok({{"moved", intoVersions("roomGeometry", [&](QJsonObject& version, const QJsonObject& old) {
                        return addToManifest(version, old.value("File Id").toString());
                    })}});
    };
    operations_["decoupleModelVersionFiles"] = [this, addToManifest](const SessionUser&, const QJsonObject&) {
        int decoupled = 0;
        for (const QJsonValue& value : database_.allVersions()) {
            QJsonObject version = value.toObject();
            if (!version.contains("Results File Id") ||
                !addToManifest(version, version.value("Results File Id").toString()))
                continue;
            version.remove("Results File Id");
            database_.updateVersion(version.value("_id").toString(), version);
            ++decoupled;
        }
        return ok({{"decoupled", decoupled}});
    };
    operations_["mergeAssetData"] = [this](const SessionUser&, const QJsonObject&) {
        int merged = 0;
        for (const StoreDatabase::Entry& entry : database_.entries("assetRecords")) {
            QJsonObject asset = entry.document;
            asset.remove("_id");
            const QString versionId = asset.take("Version Id").toString();
            const QString model = database_.modelOfVersion(versionId);
            if (model.isEmpty())
                continue;
            QJsonObject batch = database_.document("assets", versionId).value_or(QJsonObject{{"assets", QJsonArray()}});
            QJsonArray assets = batch.value("assets").toArray();
            assets.append(asset);
            batch.insert("assets", assets);
            database_.putDocument("assets", versionId, model, batch);
            database_.removeDocument("assetRecords", entry.id);
            ++merged;
        }
        return ok({{"merged", merged}});
    };
    operations_["updateFieldNames"] = [this](const SessionUser&, const QJsonObject&) {
        int renamed = 0;
        for (const char* collection : {"loadingBay", "libraryItems"})
            for (const StoreDatabase::Entry& entry : database_.entries(collection)) {
                QJsonObject record = entry.document;
                if (const int count = renameFields(record)) {
                    database_.putDocument(collection, entry.id, entry.model, record);
                    renamed += count;
                }
            }
        for (const QJsonValue& version : database_.allVersions()) {
            const QString versionId = version.toObject().value("_id").toString();
            std::optional<QJsonObject> batch = database_.document("assets", versionId);
            if (!batch)
                continue;
            QJsonArray assets = batch->value("assets").toArray();
            int count = 0;
            for (qsizetype i = 0; i < assets.size(); ++i) {
                QJsonObject asset = assets[i].toObject();
                count += renameFields(asset);
                assets[i] = asset;
            }
            if (count) {
                batch->insert("assets", assets);
                database_.putDocument("assets", versionId, version.toObject().value("Model Id").toString(), *batch);
                renamed += count;
            }
        }
        return ok({{"renamed", renamed}});
    };
    operations_["addDisplayAndCustomProperties"] = [this](const SessionUser&, const QJsonObject&) {
        QJsonObject options = database_.setting("options").value_or(QJsonObject()).toObject();
        int moved = 0;
        for (const auto& [old, key] : {std::pair{"Display Properties", "displayNameRules"},
                                       std::pair{"Custom Properties", "customProperties"}}) {
            if (!options.contains(old))
                continue;
            // What the store already has separately comes first; the old entries follow it.
            QJsonArray entries = database_.setting(key).value_or(QJsonArray()).toArray();
            for (const QJsonValue& entry : options.take(old).toArray())
                if (!entries.contains(entry))
                    entries.append(entry);
            database_.setSetting(key, entries);
            ++moved;
        }
        if (moved)
            database_.setSetting("options", options);
        return ok({{"moved", moved}});
    };
    operations_["updateGatewayDataFormat"] = [this](const SessionUser&, const QJsonObject&) {
        int updated = 0;
        for (const StoreDatabase::Entry& entry : database_.entries("changeRequests")) {
            QJsonObject request = entry.document;
            if (!request.value("Gateway Data").isObject())
                continue; // none, or not what the gateway wrote: left for an administrator to look at
            // The header's ids are texts; the gateway wrote numbers where its source had them. An id that the
            // header holds already with another value, and whatever else the gateway kept, stay where they were.
            QJsonObject gateway = request.value("Gateway Data").toObject();
            QJsonObject header = request.value("CR").toObject();
            bool changed = false;
            for (const auto& [old, present] :
                 {std::pair{"External ID 1", "ExternalID1"}, std::pair{"External ID 2", "ExternalID2"}}) {
                if (!gateway.contains(old))
                    continue;
                const QString id = gateway.value(old).toVariant().toString();
                if (header.contains(present) && header.value(present).toVariant().toString() != id)
                    continue;
                header.insert(present, id);
                gateway.remove(old);
                changed = true;
            }
            if (gateway.isEmpty()) {
                request.remove("Gateway Data");
                changed = true;
            } else
                request.insert("Gateway Data", gateway);
            if (!changed)
                continue;
            request.insert("CR", header);
            database_.putDocument("changeRequests", entry.id, entry.model, request);
            ++updated;
        }
        return ok({{"updated", updated}});
    };
    operations_["updateCabinetOwnership"] = [this](const SessionUser&, const QJsonObject&) {
        int updated = 0;
        for (const StoreDatabase::Entry& entry : database_.entries("cabinetOwnership")) {
            const QJsonObject& owned = entry.document;
            const QString model = entry.model;
            const QString cabinet = owned.value("Cabinet").toString();
            const QString access = owned.value("Access").toString();
            if (cabinet.isEmpty() || (access != "ReadOnly" && access != "ReadWrite") || !database_.model(model))
                continue; // not a permission this software knows: left for an administrator to look at
            QJsonObject permissions = database_.setting("permissions:" + model).value_or(QJsonObject()).toObject();
            QJsonArray cabinets = permissions.value(access).toArray();
            if (!cabinets.contains(cabinet))
                cabinets.append(cabinet);
            permissions.insert(access, cabinets);
            for (const char* other : {"ReadOnly", "ReadWrite"})
                if (!permissions.contains(other))
                    permissions.insert(other, QJsonArray());
            database_.setSetting("permissions:" + model, permissions);
            database_.removeDocument("cabinetOwnership", entry.id);
            ++updated;
        }
        return ok({{"updated", updated}});
    };
    operations_["updateDefaultDescriptionsForInstallationStatus"] = [this](const SessionUser&, const QJsonObject&) {
        QJsonObject options = database_.setting("options").value_or(QJsonObject()).toObject();
        QJsonArray types = options.value("Installation Status Types").toArray();
        int described = 0;
        for (qsizetype i = 0; i < types.size(); ++i) {
            QJsonObject type = types[i].toObject();
            if (!type.value("Description").toString().isEmpty())
                continue;
            // The default description says what the status does to the items that carry it.
            const QString behaviour = type.value("Behaviour").toString();
            type.insert("Description",
                        type.value("Name").toString() + (behaviour.isEmpty() ? QString() : " (" + behaviour + ")"));
            types[i] = type;
            ++described;
        }
        if (described) {
            options.insert("Installation Status Types", types);
            database_.setSetting("options", options);
        }
        return ok({{"described", described}});
    };
}

} // namespace ModelStoreServer
