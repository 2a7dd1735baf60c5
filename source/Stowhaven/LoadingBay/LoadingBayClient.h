#pragma once

#include "Stowhaven/LoadingBay/LoadingBayEditOperation.h"
#include "Stowhaven/LoadingBay/LoadingBayItem.h"

#include <QJsonArray>

#include <functional>
#include <vector>

namespace ModelServer {

class ModelStoreRoomRestClient;

/// The loading-bay, library-map and asset-note operations of the model-store client: items put into the bay, listed,
/// fetched, edited and taken out, the first and the last as steps of the model's undo history.
class LoadingBayClient : public LoadingBayActions {
public:
    /// `isReadOnly` is asked before each change, since a new login may change what the connection may do;
    /// `graphicalPopups` says whether a refusal is shown too, in a box on the editor's main window.
    LoadingBayClient(ModelStoreRoomRestClient& client, std::function<bool()> isReadOnly,
                     std::function<bool()> graphicalPopups)
        : client_(client), isReadOnly_(std::move(isReadOnly)), graphicalPopups_(std::move(graphicalPopups))
    {
    }
    /// Without popups.
    explicit LoadingBayClient(ModelStoreRoomRestClient& client, bool readOnly = false)
        : LoadingBayClient(
              client, [readOnly] { return readOnly; }, [] { return false; })
    {
    }

    /// Appends to `items`.
    bool listLoadingBay(std::vector<LoadingBayItem>& items, QString& error);
    QString addItemToLoadingBay(EntityModel::Entity* item, const QString& itemId, const QString& folder, QString& error,
                                bool undoable) override;
    bool downloadLoadingBayItem(const QString& itemId, std::vector<EntityModel::EntityPtr>& entities, QString& error);
    bool editLoadingBayItem(EntityModel::Entity* item, const QString& itemId, QString& error);
    bool removeLoadingBayItem(EntityModel::Entity* item, const QString& itemId, QString& error, bool undoable) override;

    bool loadLibraryMap(const QString& name, QJsonObject& map);
    bool saveLibraryMap(const QJsonObject& map);
    bool addAssetNotes(const QString& modelId, const QString& assetId, const QString& note, QString& error);
    bool listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes, QString& error);

private:
    bool refuseWhenReadOnly(QString& error) const;

    ModelStoreRoomRestClient& client_;
    std::function<bool()> isReadOnly_;
    std::function<bool()> graphicalPopups_;
};

/// The text of a store's display-name rule as a derived name reads it: literal text as it is, an attribute's name
/// between '%', and alternatives between '%' separated by '|'. A rule of the parts "Rack ", Row, and A or B gives
/// "Rack %Row%%A|B%".
QString convertDisplayNameRule(const QJsonObject& rule, bool nested = false);

} // namespace ModelServer
