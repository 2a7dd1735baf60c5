#include "CFDGenerator/CaptureIndexAnalyser.h"

#include "CFDGenerator/AirOpenings.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "EntityModel/EntityFetcher.h"
#include "Ventrix/Analysis/Analyses.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"

#include <algorithm>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

using Faces = std::vector<FaceRegion*>;

bool opensInto(const Faces& openings, const Box& space)
{
    return std::ranges::any_of(openings, [&](const FaceRegion* region) {
        return std::ranges::any_of(region->cells,
                                   [&](int cell) { return space.contains(region->grid->cellCentre(cell)); });
    });
}

void appendNumbers(const Faces& openings, std::vector<int>& numbers)
{
    for (const FaceRegion* region : openings)
        numbers.push_back(region->index);
}

/// Equipment in a cabinet is a part of that rack.
bool isRack(const Part& part)
{
    return part.getType() == Cabinet_t || (part.getType() == IT_Equipment_t && part.getParent()->getType() != Slot_t);
}

/// A rack's number is its position among the parts.
Aisle describeAisle(const Part& marker, const std::vector<const Part*>& parts, const ResultWriter& results)
{
    const Box space = bodyOf(marker);
    const auto named = marker.getEntity().link("Coolers").getEntities();
    Aisle aisle;
    aisle.coldAisle = marker.getEntity().choice("Aisle Type") == TypeRef("Cold");
    for (int number = 0; number < std::ssize(parts); ++number) {
        const Part& part = *parts[number];
        if (!isRack(part) && !isCooler(part))
            continue;
        const AirOpenings openings = openingsOf(part, results);
        const Faces& facing = isRack(part) == aisle.coldAisle ? openings.returns : openings.supplies;
        if (!opensInto(facing, space) && std::ranges::count(named, &part.getEntity()) == 0)
            continue;
        appendNumbers(facing, isRack(part) ? aisle.racks.emplace_back(AisleRack{.number = number}).regions
                                           : aisle.coolerRegions);
    }
    return aisle;
}

} // namespace

bool wantsCaptureIndices(const Part& model)
{
    const Entity* control = EntityModel::EntityFetcher::getSolutionControl(&model.getEntity());
    return control && control->isYes("Capture Indices") &&
           std::ranges::count(modelledParts(model), TypeRef("Aisle"), &Part::getType) > 0;
}

void calculateCaptureIndices(Project& solved, const Part& model, Tools::ToolProgress* progress)
{
    const ResultWriter results(solved);
    const std::vector<const Part*> parts = modelledParts(model);
    std::vector<Aisle>& aisles = solved.GetAnalyses().aisles;
    aisles.clear();
    for (const Part* part : parts)
        if (part->getType() == TypeRef("Aisle"))
            aisles.push_back(describeAisle(*part, parts, results));
    solved.WriteAisles();

    Project traced(solved.GetStore());
    traced.attachProgressInterface(progress);
    traced.AnalyseAisles();
    for (const Aisle& aisle : traced.GetAnalyses().aisles)
        for (const AisleRack& rack : aisle.racks)
            if (rack.captureIndex != AisleRack().captureIndex)
                results.setOnce(*parts[rack.number],
                                TypeRef(aisle.coldAisle ? "Cold Aisle Capture Index" : "Hot Aisle Capture Index"),
                                rack.captureIndex);
}

} // namespace CFDGenerator
