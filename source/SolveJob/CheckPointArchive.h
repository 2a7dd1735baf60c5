#pragma once

#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "Ventrix/Store/CheckPointStore.h"

namespace CFDSolveJob {

/// A checkpoint, unpacked beside the store that it may replace. What is not put in place is removed with it.
class CheckPointArchive {
public:
    /// Throws unless all of the archive can be extracted and it holds a model and a store.
    CheckPointArchive(const std::string& path, ProjectData::CheckPointStore checkPoints);

    std::string modelFile() const { return folder_.getPath() + "/model.modelversion"; }
    const ProjectData::ProjectStore& unpackedStore() const { return unpacked_; }

    /// The user's own files in the store stay, and so do the checkpoints, should they lie there.
    void replaceStore();

private:
    bool staysInStore(const std::string& name) const;

    ProjectData::CheckPointStore checkPoints_;
    FileSystem::DeleteFileOnDestruction folder_;
    ProjectData::ProjectStore unpacked_;
};

} // namespace CFDSolveJob
