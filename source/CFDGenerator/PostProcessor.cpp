#include "CFDGenerator/PostProcessor.h"

#include "CFDGenerator/Fingerprint.h"
#include "CFDGenerator/ResultWriter.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace CFDGenerator {

using EntityModel::Attribute;
using EntityModel::EntityError;
using Ventrix::Project;

namespace {

/// Visits the groups of results, but for the solution control's.
template <class Visit>
void forEachResultGroup(const Entity& root, Visit visit)
{
    for (const Entity* entity : root.getSubtree())
        if (Attribute* results = entity->findMember(Simulation_Results_t); results && !entity->is(Solution_Control_t))
            visit(*results);
}

void dropPointsFrom(double time, Attribute& result)
{
    if (const auto* group = result.getComposite()) {
        for (const auto& member : group->attributes())
            dropPointsFrom(time, *member);
    } else if (result.getKind() == EntityModel::Kind::Curve && result.isDefined()) {
        EntityModel::Curve points = result.curveVal();
        std::erase_if(points, [&](const auto& point) { return point.x >= time; });
        points.empty() ? result.reset() : result.setCurve(std::move(points));
    }
}

} // namespace

struct PostProcessor::State {
    ResultWriter writer;
    const Part& model;
};

PostProcessor::PostProcessor(Project& project, Part& model) : state_(new State{ResultWriter(project), model}) {}

PostProcessor::~PostProcessor() = default;

void PostProcessor::extractMonitorData(std::optional<ResultTime> time)
{
    Entity& root = state_->model.getEntity();
    if (!time)
        clearResults(root);
    else if (time->isFirst)
        forEachResultGroup(root, [&](Attribute& results) { dropPointsFrom(time->time, results); });

    state_->writer.time = time;
    forEachTranslation(state_->model, [&](const Translator& translator, const Part& part) {
        if (translator.report)
            translator.report(part, state_->writer);
    });
}

void clearResults(Entity& root)
{
    forEachResultGroup(root, [](Attribute& results) { results.reset(); });
}

std::vector<EntityError> entityErrorsOf(const Project& project, const Entity& root)
{
    std::map<Ventrix::RegionId, const Entity*> entities;
    if (!project.GetProjectErrors().empty())
        for (const Entity* entity : root.getSubtree())
            entities.emplace(regionIdOf(entity->getID()), entity);
    const auto entityOf = [&](const Ventrix::Region* region) {
        for (; region; region = region->parent)
            if (const auto found = entities.find(region->regionId); found != entities.end())
                return found->second;
        return &root;
    };

    std::vector<EntityError> findings;
    for (const Ventrix::ProjectError& error : project.GetProjectErrors()) {
        const bool isCritical = error.severity == Ventrix::ProjectError::Severity::Error;
        findings.emplace_back(entityOf(project.findRegion(error.number)), "Solver",
                              isCritical ? EntityModel::Severity::Critical : EntityModel::Severity::Warning,
                              error.details.empty() ? error.message : error.message + ' ' + error.details);
    }
    return findings;
}

} // namespace CFDGenerator
