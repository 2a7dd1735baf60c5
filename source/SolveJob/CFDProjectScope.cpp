#include "SolveJob/CFDProjectScope.h"

#include "EntityModel/EntityEditor.h"
#include "Foundation/FileSystem/Path.h"
#include "SolveJob/CFDJobReadWrite.h"
#include "Ventrix/Project/Project.h"

#include <map>

namespace CFDSolveJob {

std::shared_ptr<Ventrix::Project> openCFDProject(const ProjectData::ProjectStore& store)
{
    static std::map<std::string, std::weak_ptr<Ventrix::Project>> openProjects;
    auto& entry = openProjects[FileSystem::toNativePath(store.getProjectFileName())];
    if (auto project = entry.lock())
        return project;

    auto project = std::make_shared<Ventrix::Project>(store);
    project->SetViewOnly(true);
    if (project->HasCompleteCore(-1)) {
        project->SetReadForPostProcessing(true);
        project->Read();
        project->Init();
    }
    entry = project;
    return project;
}

CFDProjectScope::CFDProjectScope(const CFDJobReadWrite& model) : project_(openCFDProject(model.projectStore()))
{
    EntityModel::EntityEditor::setRootEntity(model.modelRoot());
}

CFDProjectScope::~CFDProjectScope()
{
    EntityModel::EntityEditor::setRootEntity(nullptr);
}

} // namespace CFDSolveJob
