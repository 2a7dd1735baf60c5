#pragma once

#include "Stowhaven/Dialogs/ModelUploadDialog.h"

#include "EntityModel/ChangeManager.h"

#include <functional>

namespace LibraryManager {
class LibraryManager;
}

namespace ModelServer {

class ModelStoreRoomRestClient;

/// The writes of the model-store client: a model checked in as a new version through the upload dialog or
/// unattended, a downloaded model stamped with its store record and brought up to date with its pending changes, and
/// a library uploaded. Message boxes go to the main window, when the client shows them at all.
class ModelStoreCheckIn {
public:
    struct Options {
        QWidget* mainWindow = nullptr;
        bool readOnly = false;
        bool graphicalPopups = true;
    };

    ModelStoreCheckIn(ModelStoreRoomRestClient& client, const Options& options) : client_(client), options_(options) {}

    /// Without a manager the model is loaded from the file. Unattended, the dialog's defaults stand and it is not
    /// shown.
    bool uploadModel(const std::string& modelFile, EntityModel::ChangeManager* manager, const std::string& workFile,
                     bool unattended);
    /// What the user chose to do after the last check-in.
    ModelUploadDialog::DialogChoice getDialogChoice() const { return dialogChoice_; }

    /// Stamps the model with the stored model and version it came from, or clears that record, and merges the
    /// store's pending changes into it; the merge log goes to "MergeChangesLog.txt" of the model cache.
    void recordStoreData(EntityModel::ChangeManager& manager, const QString& modelFile, const QString& modelId,
                         const QString& versionId, const QString& modelName, bool clearRecord);

    /// Items whose stored version is current are not sent again. A cancelled or failed upload deletes nothing.
    bool saveLibraryToStore(const LibraryManager::LibraryManager& library, const std::string& libraryPath,
                            const bool* cancel = nullptr);

    /// Where the merge log of the last merge is kept.
    static QString changeLogPath();

private:
    bool refuse(const QString& text) const;

    ModelStoreRoomRestClient& client_;
    Options options_;
    ModelUploadDialog::DialogChoice dialogChoice_ = ModelUploadDialog::DialogChoice::ResumeWorking;
};

} // namespace ModelServer
