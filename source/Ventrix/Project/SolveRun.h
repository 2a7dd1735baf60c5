#pragma once

#include <string>

namespace ProjectData {
class ProjectStore;
}
namespace Tools {
class ToolProgress;
}

namespace Ventrix {

/// Reads the model of a store, solves it and writes the results. Every rank calls it, on its own store.
///
/// A failure is reported to `progress` (which may be null), to standard error and in the "projectError" file, and gives
/// false; only a store that cannot be written throws. A cancelled run gives true, and so does a diverged one: ask
/// `Project::HasRunTimeError`.
bool solve(const ProjectData::ProjectStore& store, const std::string& checkPointDirectoryName,
           const std::string& checkPointStoreName, Tools::ToolProgress* progress, bool allFilesForEachProcess);

} // namespace Ventrix
