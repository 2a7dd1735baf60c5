#include "Stowhaven/LoadingBay/LoadingBayClient.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include "Stowhaven/EditorContext.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryFile>

namespace ModelServer {

using namespace EntityModel;

bool LoadingBayClient::refuseWhenReadOnly(QString& error) const
{
    if (!isReadOnly_())
        return false;
    // The refusal is also the error's text: without popups a caller, such as a command, has no other word of why.
    error = "Cannot modify a read only database";
    if (graphicalPopups_())
        QMessageBox::warning(EditorContext::mainWindow(), "Read only connection", error);
    return true;
}

bool LoadingBayClient::listLoadingBay(std::vector<LoadingBayItem>& items, QString& error)
{
    QJsonArray entries;
    if (!client_.listLoadingBayAssets("", entries, error))
        return false;
    for (const QJsonValue& entry : entries)
        items.push_back(parseLoadingBayItem(entry.toObject()));
    return true;
}

QString LoadingBayClient::addItemToLoadingBay(Entity* item, const QString& /*itemId*/, const QString& folder,
                                              QString& error, bool undoable)
{
    if (!item || refuseWhenReadOnly(error))
        return {};
    QString filed = folder;
    if (folder == "Decommissioned" && item->is(Cabinet_t))
        filed += " Cabinets";
    else if (folder == "Decommissioned" && item->is(IT_Equipment_t))
        filed += " IT";
    const QString added = ModelDatabaseImporter(&client_).addToLoadingBay(item, filed, error);
    // Only an add that the store took can be undone: undoing another would remove an entry without an id.
    if (undoable && !added.isEmpty())
        LoadingBayEditOperation::record(this, added, *item, LoadingBayEditOperation::EditType::ItemAdded);
    return added;
}

bool LoadingBayClient::downloadLoadingBayItem(const QString& itemId, std::vector<EntityPtr>& entities, QString& error)
{
    QTemporaryFile file(QDir::tempPath() + "/LoadingBayXXXXXX.xml");
    if (!file.open()) {
        error = "No temporary file for the loading bay";
        return false;
    }
    file.close();
    if (!client_.getLoadingBayFile(itemId, "", file.fileName(), error))
        return false;
    try {
        for (EntityPtr& entity : EntityLoader(modelDataFactory()).loadModels(file.fileName().toStdString()))
            entities.push_back(std::move(entity));
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
        return false;
    }
}

bool LoadingBayClient::editLoadingBayItem(Entity* item, const QString& itemId, QString& error)
{
    return !refuseWhenReadOnly(error) && ModelDatabaseImporter(&client_).editLoadingBayItem(item, itemId, error);
}

bool LoadingBayClient::removeLoadingBayItem(Entity* item, const QString& itemId, QString& error, bool undoable)
{
    if (refuseWhenReadOnly(error) || !client_.deleteLoadingBayItem(itemId, error))
        return false;
    if (undoable && item)
        LoadingBayEditOperation::record(this, itemId, *item, LoadingBayEditOperation::EditType::ItemRemoved);
    return true;
}

bool LoadingBayClient::loadLibraryMap(const QString& name, QJsonObject& map)
{
    QString ignored;
    return client_.loadLibraryMap(name, map, ignored);
}

bool LoadingBayClient::saveLibraryMap(const QJsonObject& map)
{
    QString ignored;
    return client_.saveLibraryMap(map, ignored);
}

bool LoadingBayClient::addAssetNotes(const QString& modelId, const QString& assetId, const QString& note,
                                     QString& error)
{
    return client_.addAssetNotes(modelId, assetId, note, error);
}

bool LoadingBayClient::listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes, QString& error)
{
    return client_.listAssetNotes(modelId, assetId, notes, error);
}

QString convertDisplayNameRule(const QJsonObject& rule, bool nested)
{
    QString text;
    for (const QJsonValue& value : rule.value("Items").toArray()) {
        const QJsonObject part = value.toObject();
        const QString type = part.value("Type").toString();
        if (type == "String")
            text += part.value("Value").toString();
        else if (type == "Property") {
            const QString name = part.value("Value").toObject().value("Name").toString();
            text += nested ? name : "%" + name + "%";
        } else if (type == "Or") {
            text += '%';
            for (const QJsonValue& alternative : part.value("Rules").toArray()) {
                const QString converted = convertDisplayNameRule(alternative.toObject(), true);
                // An alternative that converts to nothing adds nothing, not even its '|': "%A||B%" would offer an
                // empty alternative between the two.
                if (converted.isEmpty())
                    continue;
                if (!text.endsWith('%'))
                    text += '|';
                text += converted;
            }
            text += '%';
        }
    }
    return text;
}

} // namespace ModelServer
