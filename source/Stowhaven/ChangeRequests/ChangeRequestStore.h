#pragma once

#include "EntityModel/Entity.h"

#include <QJsonObject>
#include <QString>

namespace ModelServer {

/// What the merge of change requests asks of the model store: the files and records of its loading bay and its
/// library items. The store's REST client answers for a real store. Each operation gives false with a reason.
class ChangeRequestStore {
public:
    virtual ~ChangeRequestStore() = default;

    /// Store file categories.
    static constexpr const char* loadingBayFiles = "LoadingBayFiles";
    static constexpr const char* libraryItemFiles = "LibraryItemFiles";

    virtual bool downloadFile(const QString& fileId, const QString& category, const QString& path, QString& error) = 0;
    virtual bool deleteFile(const QString& fileId, const QString& category, QString& error) = 0;
    /// The record of the library item of that path, with its "_id".
    virtual bool getLibraryItem(const QString& libraryPath, QJsonObject& record, QString& error) = 0;
    /// Whether the store holds a file of that name in the category, and its id.
    virtual bool hasFile(const QString& name, const QString& category, QString& fileId, QString& error) = 0;
    /// Writes the item's present state to its record in the loading bay, replacing it or adding it.
    virtual bool storeLoadingBayItem(const EntityModel::Entity& item, const QString& entityId, QString& error) = 0;
};

} // namespace ModelServer
