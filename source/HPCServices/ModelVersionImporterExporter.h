#pragma once

#include "HPCServices/SettingsFile.h"

namespace EntityModel {
class ChangeManager;
}

namespace HPCServices {

struct ExportOptions {
    bool withResults = true; ///< the store goes along, so that the solve can continue
    Ventrix::SolutionType solutionType = Ventrix::SolutionType::Standard;
    std::string initFromDirectory;
    std::optional<CFDGenerator::SkipMode> skipMode;
    std::optional<int> continueFromTimeStep;
};

/// Sends the current version of a model off in a solve archive, and takes it back solved. Both work in a folder beside
/// the archive, and throw when they fail.
class CurrentModelVersionImporterExporter {
public:
    explicit CurrentModelVersionImporterExporter(EntityModel::ChangeManager& changes) : changes_(changes) {}

    /// The version as it is in memory.
    void exportCurrentVersion(const std::string& archivePath, const ExportOptions& options = {}) const;
    /// Whether the archive is one that `exportCurrentVersion` made of this version, solved or not: one that its settings
    /// say is of this model's store and of the version's folder. False for one that cannot be read.
    bool holdsCurrentVersion(const std::string& archivePath) const;
    /// Replaces the version in memory, which the caller then saves, and its whole store. An archive of another model or
    /// version changes neither.
    void importInCurrentVersion(const std::string& archivePath) const;
    /// Replaces the store of the version with the results in the archive, and leaves the version in memory as it is.
    void importResultsInCurrentVersion(const std::string& archivePath) const;

private:
    void importFrom(const std::string& archivePath, bool withModel) const;

    EntityModel::ChangeManager& changes_;
};

/// Keeps the store of the current version, which an import replaces, beside it as `<store>~kept` until the model that
/// names the new results is saved, so that a save that fails leaves the model with the store of its own results. Gives
/// it back unless released.
class KeptStore {
public:
    explicit KeptStore(const EntityModel::ChangeManager& changes);
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    /// Once the model is saved.
    void release();

private:
    std::string store_;
    std::string kept_;
    bool held_ = false;
};

} // namespace HPCServices
