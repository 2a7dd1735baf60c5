#pragma once

#include <exception>
#include <string>

namespace ProjectData {
class ProjectStore;
}
namespace Tools {
class ToolProgress;
}

namespace Ventrix {

/// Thrown by the solve once its store has left the path that a runner guards (`FileSystem::FolderGuard`).
class StoreLeftItsPath : public std::exception {
public:
    const char* what() const noexcept override { return "The store left its path during the solve"; }
};

/// Reads the model of a store, solves it and writes the results. Every rank calls it, on its own store.
///
/// A failure is reported to `progress` (which may be null), to standard error and in the "projectError" file, and gives
/// false; only a store that cannot be written throws. A cancelled run gives true, and so does a diverged one: ask
/// `Project::HasRunTimeError`. A store that a runner guards and that has left its path during the solve gives false and
/// is reported by nothing here: the solve writes nothing more at that path, and the runner says why it stopped.
bool solve(const ProjectData::ProjectStore& store, const std::string& checkPointDirectoryName,
           const std::string& checkPointStoreName, Tools::ToolProgress* progress, bool allFilesForEachProcess);

} // namespace Ventrix
