// The checks that a model must pass before it is solved.

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>

namespace Ventrix {
namespace {

bool isFlowBoundary(const Region& region)
{
    return region.has(RegionAttributeType::FixFlow) || region.has(RegionAttributeType::FixPressure);
}

void checkControllers(Project& project)
{
    for (const Controller* controller : project.attributes().all<Controller>()) {
        if (controller->controlSensors.members.empty())
            project.AddProjectError({.message = "Controller has no sensors"});
        if (!controller->sensorTypesCompatible())
            project.AddProjectError({.message = "Incompatible sensor types attached to Controller"});
    }
}

void checkControlledFlows(Project& project)
{
    for (const FixFlow* flow : project.attributes().all<FixFlow>())
        if (flow->option == FixFlowOption::Controller && flow->controllerIndex < 0)
            project.AddProjectError({.message = "Controlled flow device has no attached Controller"});
}

void checkControlledHeatExchangers(Project& project)
{
    for (const HeatExchanger* exchanger : project.attributes().all<HeatExchanger>())
        if (exchanger->coolantFlowOption == HeatExchanger::FlowOption::Controlled && exchanger->controllerIndex < 0)
            project.AddProjectError({.message = "Controlled heat exchanger has no controller"});
}

void checkBoundaryEnvironments(Project& project)
{
    for (const Region* region : project.GetRegionCntrl().allRegions) {
        const auto* environment = isFlowBoundary(*region) ? region->attribute<Environment>() : nullptr;
        const EnvironmentEntry* entry = environment ? environment->entryFor(VariableNames::temperature) : nullptr;
        if (entry && entry->option != EnvironmentEntry::Option::Value)
            project.AddProjectError({.number = region->index,
                                     .message = "Environment associated with flow boundary has heat load setting"});
    }
}

/// Flows are updated in the order of their regions, so a coupled one can follow only those before it.
void checkCouplingOrder(Project& project)
{
    for (const Region* region : project.GetRegionCntrl().allRegions) {
        const auto* flow = region->attribute<FixFlow>();
        if (!flow || flow->option != FixFlowOption::Coupling)
            continue;
        const auto* coupling = project.find<RegionCoupling>(flow->couplingIndex);
        if (coupling && std::ranges::any_of(coupling->coupledRegions, [&](int n) { return n >= region->index; }))
            project.AddProjectError({.number = region->index, .message = "Fix flow coupled to a higher region number"});
    }
}

/// Lists the objects in the log and, unless results are only viewed, stops the run.
void refuseInconsistent(Project& project, const std::string& what, const std::vector<std::string>& objects)
{
    if (objects.empty())
        return;
    const std::string logPath = project.GetStore().getLogFileName();
    FileSystem::Kvofstream log(logPath);
    log << "\nList of objects with inconsistent " << what << ": \n";
    for (const std::string& object : objects)
        log << object << '\n';

    std::string& message = project.runState().runTimeErrorMessage;
    message = "There are " + std::to_string(objects.size()) + " objects with inconsistent " + what + ". See " +
              logPath + " for details.";
    if (!project.IsViewOnly())
        throw std::runtime_error(message);
}

} // namespace

void Project::VerifyModelling()
{
    checkControllers(*this);
    checkControlledFlows(*this);
    checkControlledHeatExchangers(*this);
    checkBoundaryEnvironments(*this);
    checkCouplingOrder(*this);
}

void Project::CheckAttributeConsistency()
{
    if (!settings_.checkBoundaryAttributes)
        return;
    std::vector<std::string> objects;
    for (const Region* region : regions_->allRegions)
        for (const RegionAttribute* attribute : region->attributes())
            if (std::string reason; !attribute->checkMessage(reason)) {
                objects.push_back(attribute->name + reason + region->pathName());
                AddProjectError(
                    {.number = region->index, .message = attribute->name + reason, .details = region->pathName()});
            }
    refuseInconsistent(*this, "attributes", objects);
}

void Project::CheckSupplyAndFieldMaterials()
{
    const std::vector<Material*>& materials = matrix_->GetCellMaterials();
    std::vector<std::string> objects;
    for (const FaceRegion* region : regions_->faceRegions) {
        const auto* environment = region->IsFlowBoundary() ? region->attribute<Environment>() : nullptr;
        if (!environment || !environment->material)
            continue;
        if (std::ranges::any_of(region->cells, [&](int cell) {
                return grid_->isFlowCell(cell) && materials[cell] != environment->material;
            }))
            objects.push_back("Supply fluid is not the same as field fluid :" + region->pathName());
    }
    refuseInconsistent(*this, "supply and field materials", objects);
}

} // namespace Ventrix
