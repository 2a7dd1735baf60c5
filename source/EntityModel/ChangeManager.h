#pragma once

#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ModelDelta.h"

namespace EntityModel {

/// The versions of one model:
///
///     ModelFile file = EntityLoader(factory).loadModel(path);
///     ChangeManager changes(factory, *file.root, path, std::move(file.versions));
///     changes.setCurrentVersion("Contained aisle");
///     changes.saveModel(path, {.zipped = file.zipped});
class ChangeManager {
public:
    /// The root is not owned. Without `versions` there is one, "Baseline".
    ChangeManager(const DataFactory& factory, Entity& root, std::string modelPath, ModelVersions versions = {});

    Entity& getLoadedEntity() const { return *root_; }
    /// Another tree becomes the content of the current version.
    void setModelRoot(Entity& root) { root_ = &root; }
    const std::string& getCurrentModelFilePath() const { return modelPath_; }
    /// Where the model's file is now, once it has been moved.
    void setCurrentModelFilePath(std::string path) { modelPath_ = std::move(path); }

    ModelVersion& getCurrentVersion() const { return *current_; }
    const std::string& getCurrentVersionFolder() const { return current_->getFolder(); }
    ModelVersion* findVersion(std::string_view label) const;
    /// All versions, each followed by those that were started from it.
    std::vector<ModelVersion*> getOrderedFutures() const;

    /// Switches the root in place (see `Entity::exchangeModel`), and clears the undo history.
    void setCurrentVersion(ModelVersion& version);
    /// Throws `ModelError` when there is no such version.
    void setCurrentVersion(std::string_view label);

    /// A copy of the current version, which stays current. A label that is taken gets a number, here and below.
    ModelVersion& startNewVersion(const std::string& label);
    ModelVersion& startNewAlternate(ModelVersion& of, const std::string& label);
    void setLabel(ModelVersion& version, const std::string& label);
    /// What the version changed in its parent, or since its delta was last cleared; empty for the first until then.
    ModelDelta getDelta(const ModelVersion& version) const;
    /// The version's delta starts again from its present state, as when its changes have gone elsewhere. Kept in
    /// memory only: a model loaded again has its deltas from the parents.
    void clearDelta(ModelVersion& version);

    /// With all versions.
    void saveModel(const std::string& path, const SaveOptions& options = {}) const;
    /// A model file of that version alone, with its label, folder and status.
    void exportVersion(const ModelVersion& version, const std::string& path, const SaveOptions& options = {}) const;
    /// Takes back such a file: its content and status replace those of the version with its label. Throws `ModelError`
    /// for a file of another model or of an unknown version.
    ModelVersion& importVersion(const std::string& path, const LoadOptions& options = {});

private:
    const Entity& contentOf(const ModelVersion& version) const;
    ModelVersion& addVersion(ModelVersion& parent, const std::string& label, bool alternate);
    std::string unusedLabel(const std::string& label) const;
    void write(const std::vector<const ModelVersion*>& versions, const ModelVersion& current, const std::string& path,
               const SaveOptions& options) const;

    const DataFactory& factory_;
    Entity* root_;
    std::string modelPath_;
    ModelVersions versions_;
    ModelVersion* current_ = nullptr;
};

} // namespace EntityModel
