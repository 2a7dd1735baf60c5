#include "Rovarozez/Commands/ModelSummary.h"

#include "CFDGenerator/Placement.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"

#include <fmt/format.h>

#include <cmath>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

double numberOr(const Entity& entity, TypeRef type, double absent = 0)
{
    const Attribute* attribute = entity.findAttribute(type);
    return attribute && attribute->isDefined() ? attribute->doubleVal() : absent;
}

/// The objects that the solve takes in a room, chamber or chassis: those below it in the model and, where it is the
/// space that is solved, those that lie in it from beside it in the model, as its Total Power counts them.
class TakenIn {
public:
    TakenIn(const Entity& scope, const Geometry::Part& model) : scope_(scope)
    {
        const Geometry::Part* space = CFDGenerator::solvedSpace(model);
        if (space && &space->getEntity() == &scope)
            for (const Geometry::Part* part : CFDGenerator::partsBeside(CFDGenerator::modelledParts(model), *space))
                beside_.push_back(&part->getEntity());
    }

    std::vector<const Entity*> ofType(TypeRef type) const
    {
        const Entities below = scope_.getOwnedChildEntitiesOfType(type);
        std::vector<const Entity*> found(below.begin(), below.end());
        std::ranges::copy_if(beside_, std::back_inserter(found),
                             [&](const Entity* entity) { return entity->is(type); });
        return found;
    }

private:
    const Entity& scope_;
    std::vector<const Entity*> beside_;
};

std::size_t countOf(const TakenIn& scope, TypeRef type)
{
    return scope.ofType(type).size();
}

/// W drawn by the IT equipment: its name-plate power times its utilisation.
double itPower(const std::vector<const Entity*>& equipments)
{
    double sum = 0;
    for (const Entity* equipment : equipments)
        sum += numberOr(*equipment, Name_Plate_Power_t) * numberOr(*equipment, Power_Utilisation_t, 1);
    return sum;
}

double itPower(const TakenIn& scope)
{
    return itPower(scope.ofType(IT_Equipment_t));
}

/// W of the cabinets: a black box's own power, else that of the equipment below it.
double cabinetPower(const TakenIn& scope)
{
    double sum = 0;
    for (const Entity* cabinet : scope.ofType(Cabinet_t)) {
        const Attribute* box = cabinet->findAttribute(Black_Box_Cabinet_Power_t);
        const Entities equipment = cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t);
        sum += box && box->isDefined() ? box->doubleVal() : itPower({equipment.begin(), equipment.end()});
    }
    return sum;
}

/// W given off below `scope`: by heat sources and obstructions, and by the components at their design power.
double heatOf(const Entity& scope)
{
    static const TypeRef designPower("Thermal Design Power");
    double sum = 0;
    for (const Entity* entity : scope.getSubtree())
        sum += numberOr(*entity, Heat_Dissipated_t) + numberOr(*entity, designPower);
    return sum;
}

/// W of the space that is solved: the Total Power that the calculators have given it, as the solve takes it, which also
/// counts what lies in the space from beside it in the model; `belowIt` for a scope that has none.
double totalPower(const Entity& scope, double belowIt)
{
    return numberOr(scope, Total_Power_t, belowIt);
}

/// The objects below `scope`, leaving out the settings of the solution.
std::size_t objectsBelow(const Entity& scope)
{
    std::size_t count = 0;
    for (const Entity* entity : scope.getSubtree())
        count += entity != &scope && !entity->is(Solution_Control_t);
    return count;
}

} // namespace

std::string summaryText(const SummaryRow& row, bool imperial)
{
    constexpr double foot = 0.3048;
    switch (row.quantity) {
    case Quantity::Count: return fmt::format("{}", static_cast<long long>(std::llround(row.value)));
    case Quantity::Length:
        return imperial ? fmt::format("{:.6g} ft", row.value / foot) : fmt::format("{:.6g} m", row.value);
    case Quantity::Area:
        return imperial ? fmt::format("{:.6g} ft2", row.value / (foot * foot)) : fmt::format("{:.6g} m2", row.value);
    case Quantity::Volume:
        return imperial ? fmt::format("{:.6g} ft3", row.value / (foot * foot * foot))
                        : fmt::format("{:.6g} m3", row.value);
    case Quantity::Power:
        return imperial ? fmt::format("{:.6g} BTU/h", row.value * 3.412141633)
                        : fmt::format("{:.6g} kW", row.value / 1000);
    case Quantity::Flow:
        return imperial ? fmt::format("{:.6g} cfm", row.value / (foot * foot * foot) * 60)
                        : fmt::format("{:.6g} m3/s", row.value);
    }
    return {};
}

std::vector<SummaryRow> summarise(const Geometry::Part& model)
{
    const Entity& root = model.getEntity();
    const ProjectFlags type = ApplicationType::getProjectType(&root);
    const Entity* bounding = EntityFetcher::getBoundingEntity(&root);
    // A room project without a room is summarised as its external domain, taken from the project itself: it then
    // holds no more than the places of loggers, so its sizes and its power are nought.
    if (!bounding && type == ProjectFlags::Room)
        bounding = &root;
    if (!bounding)
        return {};
    const double width = numberOr(*bounding, Width_t), height = numberOr(*bounding, Height_t),
                 depth = numberOr(*bounding, Depth_t);
    switch (type) {
    case ProjectFlags::Room: {
        if (const Entity* found = EntityFetcher::getRoom(&root)) {
            const TakenIn room(*found, model);
            double voidHeight = 0;
            if (const Entity* floor = EntityFetcher::getRaisedFloor(&root))
                voidHeight = numberOr(*floor, Height_t);
            double flow = 0;
            for (const Entity* unit : room.ofType(Air_Cooling_Unit_t))
                flow += numberOr(*unit, Flow_Rate_t);
            return {{"Room Area", Quantity::Area, width * depth},
                    {"Room Volume", Quantity::Volume, width * depth * height},
                    {"Floor Void Volume", Quantity::Volume, width * depth * voidHeight},
                    {"Number of Cabinets", Quantity::Count, double(countOf(room, Cabinet_t))},
                    {"Number of IT Equipment", Quantity::Count, double(countOf(room, IT_Equipment_t))},
                    {"Number of Cooling Units", Quantity::Count, double(countOf(room, Air_Cooling_Unit_t))},
                    {"Number of Floor Grilles", Quantity::Count, double(countOf(room, Floor_Grille_t))},
                    {"Total IT Power", Quantity::Power, itPower(room)},
                    {"Total Cabinet Power", Quantity::Power, cabinetPower(room)},
                    {"Total Cooling Flow", Quantity::Flow, flow}};
        }
        return {{"Domain Width", Quantity::Length, width},
                {"Domain Height", Quantity::Length, height},
                {"Domain Depth", Quantity::Length, depth},
                {"Domain Volume", Quantity::Volume, width * height * depth},
                {"Number of Objects", Quantity::Count, double(objectsBelow(*bounding))},
                {"Total Power", Quantity::Power,
                 totalPower(*bounding, cabinetPower(TakenIn(*bounding, model)) + heatOf(*bounding))}};
    }
    case ProjectFlags::Equipment: {
        const TakenIn chassis(*bounding, model);
        return {{"Chassis Width", Quantity::Length, width},
                {"Chassis Height", Quantity::Length, height},
                {"Chassis Depth", Quantity::Length, depth},
                {"Number of PCBs", Quantity::Count, double(countOf(chassis, PCB_t))},
                {"Number of Components", Quantity::Count, double(countOf(chassis, Component_t))},
                {"Total Power", Quantity::Power, totalPower(*bounding, heatOf(*bounding))}};
    }
    default: return {};
    }
}

} // namespace CommandProcessor
