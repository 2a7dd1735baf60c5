#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace LibraryManager {
class LibraryManager;
}

namespace Tools {
class ToolProgress;
}

namespace ModelServer {

class ModelStoreRoomRestClient;

/// Brings a model store's content up to the layout that this software expects: the numbered migrations of its
/// schema, its loading-bay items saved anew, a library tree uploaded, and every room re-saved as a new version. It
/// works only through the store's REST client, which the caller keeps logged in; progress goes to standard output and
/// failures to standard error, as lines.
class ModelDatabaseUpdater {
public:
    explicit ModelDatabaseUpdater(ModelStoreRoomRestClient* client) : client_(client) {}
    virtual ~ModelDatabaseUpdater() = default;

    /// Runs every migration above `schemaVersion`; false when any failed, file moves included.
    bool updateSchema(int schemaVersion, QString& error);
    /// Moves the files that those fields of the collection's records name out of the old shared bucket "fs".
    bool moveFiles(const QString& collection, const QString& toBucket, const std::vector<QString>& fileIdFields,
                   QString& error);
    /// Saves every loading-bay item again in the present format; false when any could not be.
    bool updateLoadingBay();
    /// Uploads the library's items, and then deletes those of the store that it no longer holds. A run that fails
    /// or is cancelled, by `cancel` or on the progress display, deletes nothing. With `skipCurrent` an item whose
    /// stored version is not older is not sent. Each item is a step of `progress`, when there is one.
    bool saveLibraryToStore(const LibraryManager::LibraryManager& library, const std::string& libraryPath,
                            const bool* cancel = nullptr, bool skipCurrent = false,
                            Tools::ToolProgress* progress = nullptr);
    /// Why the last library upload failed; empty when it did not, or when it was cancelled.
    const QString& libraryError() const { return libraryError_; }
    /// Every room of the store again as a new version of the present data version.
    bool generateUpdatedModelVersions(QString& error);

private:
    void logMessage(const std::string& text, int indent) const;

    ModelStoreRoomRestClient* client_;
    QString libraryError_;
};

} // namespace ModelServer
