#include "CFDGenerator/StartingFields.h"

#include "CFDGenerator/CaseBuilder.h"
#include "CFDGenerator/GeneratedStore.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Ventrix/Attributes/CarriedStates.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace CFDGenerator {

using namespace Ventrix;
using ProjectData::ProjectStore;

namespace {

template <class Matrix, class Grid>
void takeVariables(const Project& source, Project& project)
{
    Matrix matrix(project, static_cast<Grid&>(*project.GetComputationalGridPtr()));
    for (Variable* target : project.GetVariableCntrl().variables)
        if (const Variable* field = source.findVariable(target->name); field && field->hasField()) {
            matrix.currentVariable = target;
            matrix.InitFromOtherSolution(*field);
        }
}

/// The multi-level matrix takes no velocities, and most of a solve's iterations go into finding those.
void takeCellVelocities(const Project& source, CaseBuilder& builder)
{
    const ComputationalGrid& grid = *source.GetComputationalGridPtr();
    for (int axis = 0; axis < 3; ++axis)
        builder.setInitialField(VariableNames::velocity[axis], [&](const Point& point) {
            // A face that both grids have takes the mean of its two cells, or a symmetric flow would start lopsided.
            double sum = 0;
            for (const double offset : {-1e-6, 1e-6}) {
                Point beside = point;
                beside[axis] += offset * grid.domainLength(axis);
                if (const int cell = grid.findCell(grid.domainBounds().clamp(beside)); cell >= 0)
                    sum += source.GetVariableCntrl().cellVelocity[axis].value(cell);
            }
            return sum / 2;
        });
}

} // namespace

void initialiseFrom(const std::string& directory, CaseBuilder& builder)
{
    Project source{ProjectStore(directory)};
    if (!source.HasCompleteCore(-1) || Project::HasRunTimeError(source.GetStore()))
        throw std::runtime_error("There is no solution to initialise from in " + directory);
    source.SetViewOnly(true);
    source.Read();
    source.Init();

    Project& project = builder.project();
    if (!project.HasMultiLevelGrid())
        return takeVariables<StructuredSolutionMatrix, StructuredGrid>(source, project);
    takeVariables<MultiLevelSolutionMatrix, MultiLevelGrid>(source, project);
    if (project.HasVelocityComponents() && source.HasVelocityComponents())
        takeCellVelocities(source, builder);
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

void carryUnchangedStates(const Project& project, const ProjectStore& store, const GenerationOptions& options)
{
    Project earlier(store);
    earlier.ReadProject();
    earlier.ReadVariableAttributes();
    earlier.ReadAttributes();
    std::vector<const RegionAttribute*> unchanged;
    earlier.attributes().forEach([&](const RegionAttribute& old) {
        const RegionAttribute* now = project.attributes().find(old.typeCode, old.index);
        if (old.hasState() && now && sameSettings(old, *now))
            unchanged.push_back(&old);
    });

    continueRun(earlier, store, options, true);
    const int step = earlier.isTransient() ? earlier.GetTransientCntrl().GetLastFlowFieldOutputStep() : steadyStep;
    // Where the earlier model has no states of its own either, those that it was given are passed on no further.
    if (!earlier.settings().continueFromOldSolutionData || !FileSystem::File::exists(store.getResultsFileName(step)))
        return;
    earlier.ReadStartStates();
    writeCarriedStates(project.GetStore().getIndexedFileName(step, carriedStatesSuffix), unchanged);
}

void dropCarriedStates(const ProjectStore& store)
{
    for (const std::string& name : FileSystem::DirectoryListing(store.getStoreDirectoryName()).children())
        if (name.ends_with(carriedStatesSuffix))
            FileSystem::File::remove(store.getStoreDirectoryName() + '/' + name);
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
