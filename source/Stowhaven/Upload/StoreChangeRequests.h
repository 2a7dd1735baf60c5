#pragma once

#include "Stowhaven/ChangeRequests/ChangeRequestStore.h"

namespace ModelServer {

class ModelDatabaseImporter;
class ModelStoreRoomRestClient;

/// The model store as the merge of change requests sees it, through its REST client.
class StoreChangeRequests : public ChangeRequestStore {
public:
    StoreChangeRequests(ModelStoreRoomRestClient& client, const ModelDatabaseImporter& importer)
        : client_(client), importer_(importer)
    {
    }

    bool downloadFile(const QString& fileId, const QString& category, const QString& path, QString& error) override;
    bool deleteFile(const QString& fileId, const QString& category, QString& error) override;
    bool getLibraryItem(const QString& libraryPath, QJsonObject& record, QString& error) override;
    bool hasFile(const QString& name, const QString& category, QString& fileId, QString& error) override;
    bool storeLoadingBayItem(const EntityModel::Entity& item, const QString& entityId, QString& error) override;

private:
    ModelStoreRoomRestClient& client_;
    const ModelDatabaseImporter& importer_;
};

} // namespace ModelServer
