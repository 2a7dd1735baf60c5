#pragma once

#include "Ventrix/Store/ProjectStore.h"

#include <memory>

namespace Ventrix {
class Project;
}

namespace CFDSolveJob {

class CFDJobReadWrite;

/// The project of a store, open for viewing. All who ask for one store at a time get the same project, which closes
/// with the last of them. A store without a solution gives a project that has read nothing.
std::shared_ptr<Ventrix::Project> openCFDProject(const ProjectData::ProjectStore& store);

/// Makes a loaded model the editor's current one, and holds its project open, while a command works on it. Its one
/// command is a queue solve on the integrated solver, which this suite refuses ("Solve In Queue"): it stays for the
/// tests, which view a solved model through it as that command would.
class CFDProjectScope {
public:
    explicit CFDProjectScope(const CFDJobReadWrite& model);
    ~CFDProjectScope();
    CFDProjectScope(const CFDProjectScope&) = delete;
    CFDProjectScope& operator=(const CFDProjectScope&) = delete;

    Ventrix::Project& project() const { return *project_; }

private:
    std::shared_ptr<Ventrix::Project> project_;
};

} // namespace CFDSolveJob
