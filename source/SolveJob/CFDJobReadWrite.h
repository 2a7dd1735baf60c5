#pragma once

#include "EntityModel/ChangeManager.h"
#include "SolveJob/ProgressBaseObject.h"
#include "Ventrix/Store/ProjectStore.h"

namespace CFDSolveJob {

struct ModelLoadOptions {
    bool allowModelUpdate = true;                ///< a file of older data definitions is taken
    const EntityModel::EntityMap* map = nullptr; ///< of a template, which supplies what the file leaves out
    std::string decryptionKey;                   ///< the model is saved under it again
};

/// A job's hold on one model file: it loads the model, makes it the editor's, and saves it. Every failure is thrown as
/// std::runtime_error. Nothing is saved unless `saveModel` is called.
class CFDJobReadWrite : public ProgressBaseObject {
public:
    /// An empty `versionLabel` keeps the file's current version. `defaultResultsFolder` is for a file without versions.
    explicit CFDJobReadWrite(std::string modelPath, std::string versionLabel = {},
                             std::string defaultResultsFolder = {});
    ~CFDJobReadWrite() override;

    Tools::ToolProgress* toolProgress() const override { return progress_; }
    void setToolProgress(Tools::ToolProgress* progress) { progress_ = progress; }
    /// For an exported version, whose store lies beside it and keeps the name of the model that it came from.
    void setModelName(std::string name) { modelName_ = std::move(name); }
    /// Whether to save zipped; unless this or KV_ORVIX_CFDJOB_ARCHIVEXML says, a file keeps its form.
    void setArchiveOverride(bool archive) { archiveOverride_ = archive; }

    /// Waits a little for a file on a slow share.
    void loadModel(const ModelLoadOptions& options = {});
    void unloadModel();
    /// Another tree becomes the content of the current version. The first form leaves it the caller's.
    void setModelRoot(EntityModel::Entity& root);
    void adoptModelRoot(EntityModel::EntityPtr root);

    void saveModel() { saveModelAs(modelPath_); }
    /// Saved files open on the version that is current now, in place of the one that the file opened on.
    void openOnCurrentVersion() { versionAtLoad_ = nullptr; }
    /// To another path the results of every version are copied too. The file opens on the version that it opened on.
    /// `zipped` chooses the form of this file alone. Then the current version's results file is written, where its
    /// store is (see `CFDTool::SimulationResultsDataHandler`); a store that cannot take it gets a warning.
    void saveModelAs(const std::string& path, std::optional<bool> zipped = {});
    /// Only the model file, at a path where no file is yet: its results stay in the store of the file that was loaded.
    void saveModelFileAs(const std::string& path);
    /// What the latest save warned of, also sent to the progress, for a caller that has none.
    const std::vector<std::string>& saveWarnings() const { return saveWarnings_; }

    const std::string& modelPath() const { return modelPath_; }
    /// Empty unless the file is encrypted.
    const std::string& password() const { return loadedForm_.password; }
    // These three are null while there is no model.
    EntityModel::Entity* modelRoot() const { return root_; }
    EntityModel::ChangeManager* changeManager() const { return changes_.get(); }
    EntityModel::ModelVersion* currentVersion() const { return changes_ ? &changes_->getCurrentVersion() : nullptr; }
    std::string modelId() const { return root_ ? root_->getID() : std::string(); }
    /// The folder and the store of the current version.
    std::string resultsFolder() const { return changes_ ? changes_->getCurrentVersionFolder() : defaultResultsFolder_; }
    ProjectData::ProjectStore projectStore() const { return {modelPath_, resultsFolder(), modelName_}; }

private:
    void waitForAccess() const;
    /// Throws, before anything is written, when `path` or its folder is read-only.
    void requireWritable(const std::string& path) const;
    void selectVersion();
    void copyResultsTo(const std::string& path) const;
    void saveResultsFile(const std::string& path);
    EntityModel::SaveOptions saveOptions() const;

    std::string modelPath_;
    std::string versionLabel_;
    std::string defaultResultsFolder_;
    std::string modelName_;
    Tools::ToolProgress* progress_ = nullptr;

    bool compress_;
    std::optional<bool> archiveOverride_;
    EntityModel::SaveOptions loadedForm_;

    EntityModel::EntityPtr ownedRoot_;
    EntityModel::Entity* root_ = nullptr;
    std::unique_ptr<EntityModel::ChangeManager> changes_;
    EntityModel::ModelVersion* versionAtLoad_ = nullptr; ///< null unless the file has several
    std::vector<std::string> saveWarnings_;
};

} // namespace CFDSolveJob
