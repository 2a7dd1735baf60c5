#pragma once

#include "EntityModel/EntityError.h"
#include "Foundation/FileSystem/FileSnapshot.h"
#include "HPCServices/ModelFileLock.h"
#include "SolveJob/CFDJobReadWrite.h"

namespace Geometry {
class Part;
}

namespace CommandProcessor {

/// One model file of a run. It stays in memory between commands, saved or not, until one of them unloads it. While it
/// is read, it holds the model's lock, which keeps Nestrel off the file; one that was read while another program held
/// that lock cannot be saved over the file, since that would undo what the other program saves. Nor is a file that another
/// program wrote since the model was read or saved, heeding no lock.
class LoadedModel {
public:
    explicit LoadedModel(std::string filename) : readerWriter_(std::move(filename)) {}

    const std::string& filename() const { return readerWriter_.modelPath(); }
    bool fileExists() const;
    /// For messages: "Hall.xml, Version 2". With `testing` the folder is left out.
    std::string description(bool testing) const;

    /// Reads the model if need be, selects its version and makes it the editor's. When false, see `errorText`.
    bool load();
    const std::string& errorText() const { return errorText_; }
    /// Empty keeps the version that is current. False when the model is read and has no such version.
    bool selectVersion(const std::string& version);
    /// Changes that were not saved are lost.
    void unload();
    /// The model's root and versions give way to `root`, whose history starts afresh; the file stays the model's.
    void replaceRoot(EntityModel::EntityPtr root);
    /// For its store: `readerWriter().projectStore()`.
    const CFDSolveJob::CFDJobReadWrite& readerWriter() const { return readerWriter_; }
    /// Starts a version after the current one, or an alternate of it, and makes it current: for the commands that
    /// follow, and in the saved file.
    EntityModel::ModelVersion& startVersion(const std::string& label, bool alternate);

    // Both are null while the model is not read.
    EntityModel::Entity* rootEntity() const { return readerWriter_.modelRoot(); }
    EntityModel::ChangeManager* changeManager() const { return readerWriter_.changeManager(); }

    // The rest need a model that is read, and throw when they fail.

    /// In the form that the file had.
    void save();
    /// Empty unless another program wrote the model's file since this run read or saved it: then what became of it, for
    /// a message ("was changed").
    std::string fileChange() const { return read_ ? read_->change() : std::string(); }
    /// The model as it is in memory, into a new file at `path`; its store is not copied.
    void saveModelFileAs(const std::string& path) { readerWriter_.saveModelFileAs(path); }
    /// Why the model cannot be saved over its file, if it cannot: the text of the lock that another program holds.
    const std::string& lockObstacle() const { return lockObstacle_; }
    bool holdsLock() const { return lock_ && lock_->isLocked(); }
    /// With a copy of the results.
    void saveAs(const std::string& path, bool plain);
    /// The part lasts until the version changes, or the calculators of any model run.
    Geometry::Part& buildGeometry() const;
    void runCalculators() const;
    std::vector<EntityModel::EntityError> runCheckers() const;
    /// Drops the parts of the model, so that the next `buildGeometry` builds them anew after an edit.
    void removeGeometry() const;
    void lockFile();

private:
    CFDSolveJob::CFDJobReadWrite readerWriter_;
    std::string version_;
    std::string errorText_;
    void requireUnchangedFile() const;

    std::optional<HPCServices::ModelFileLock> lock_;
    std::string lockObstacle_;
    std::optional<FileSystem::FileSnapshot> read_; ///< the file as this run read or last saved it
};

} // namespace CommandProcessor
