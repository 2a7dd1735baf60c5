#include "CFDGenerator/StartingFields.h"

#include "CFDGenerator/CaseBuilder.h"
#include "CFDGenerator/GeneratedStore.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace CFDGenerator {

using namespace Ventrix;
using ProjectData::ProjectStore;

void initialiseFrom(const std::string& directory, CaseBuilder& builder)
{
    Project source{ProjectStore(directory)};
    if (!source.HasCompleteCore(-1) || Project::HasRunTimeError(source.GetStore()))
        throw std::runtime_error("There is no solution to initialise from in " + directory);
    source.SetViewOnly(true);
    source.Read();
    source.Init();

    const ComputationalGrid& grid = *source.GetComputationalGridPtr();
    for (const Variable* target : builder.project().GetVariableCntrl().variables) {
        const Variable* field = source.findVariable(target->name);
        if (field && field->isVelocityComponent())
            field = &source.GetVariableCntrl().cellVelocity[field->direction];
        if (field && field->hasField())
            builder.setInitialField(target->name, [&](const Point& point) -> double {
                const int cell = grid.findCell(point);
                return cell >= 0 ? field->value(cell) : target->initialValue;
            });
    }
}

void continueRun(Project& project, const ProjectStore& store, const GenerationOptions& options, bool keepsStates)
{
    project.SetRestartStatus(false);
    project.SetStartFromTimeStep(options.startFromTimeStep);

    const ProjectStore own = project.GetStore();
    project.SetStore(store);
    if (project.isTransient()) {
        project.ResetTimeStepFromStore();
        IterationCntrl& iteration = project.GetIterationCntrl();
        iteration.currentIteration = iteration.baseIteration - 1; // a saved step is complete
        const auto record = GenerationRecord::read(store.parentStore());
        keepsStates &= !record || project.GetTransientCntrl().GetLastFlowFieldOutputStep() >= record->firstOwnStep;
    } else {
        project.ResetIterationFromStore();
    }
    project.SetStore(own);
    project.SetContinueFromOldSolutionData(keepsStates);
}

void takeFields(Project& project, const ProjectStore& store)
{
    VariableCntrl& variables = project.GetVariableCntrl();
    if (project.settings().useMixedPrecisionSolver)
        variables.useTypedFieldsForMixedPrecision();
    variables.setKeepsOtherFields(project.HasMultiLevelGrid() && project.HasVelocityComponents() &&
                                  variables.storeMomentumFields);
    variables.readAllFields(store, steadyStep);
}

} // namespace CFDGenerator
