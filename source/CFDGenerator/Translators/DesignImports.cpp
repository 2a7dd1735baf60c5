// The parts of designs from the partner electrical-thermal solver: boards and package substrates as blocks of the
// design's own materials, and the terminals whose heat the convective HTC output measures.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Heat/Terminal.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/Project/Project.h"

#include <functional>

namespace CFDGenerator {

namespace {

const TypeRef designLevel("Quorvane Simplified"), terminalType("Terminal"), terminalGroupType("Terminal Group");

/// Of its own material, from the design; none without a conductivity.
std::optional<SolidMaterial> designMaterial(const EntityModel::CompositeAttribute& block, const Part& part)
{
    const auto value = [&](const char* path) { return getStandardDoubleValue(&block, path); };
    const std::array<double, 3> own{value("Material.Conductivity.K1"), value("Material.Conductivity.K2"),
                                    value("Material.Conductivity.K3")};
    if (!(own[0] > 0 && own[1] > 0 && own[2] > 0))
        return std::nullopt;
    SolidMaterial solid{.density = value("Material.Density.Value") > 0 ? value("Material.Density.Value") : 1000,
                        .specificHeat =
                            value("Material.Specific Heat.Value") > 0 ? value("Material.Specific Heat.Value") : 1000,
                        .axisConductivities = std::array<double, 3>{}};
    for (const Side side : {Side::XHigh, Side::YHigh, Side::ZHigh}) // from the part's own axes to the grid's
        (*solid.axisConductivities)[axisOf(turnedSide(part, side))] = own[axisOf(side)];
    return solid;
}

bool isDesignBlock(const Entity& entity)
{
    return hasAttributeSetTo(&entity, Modelling_Level_t, designLevel);
}

/// The box that the part's own box from `low` over `size` takes in the room.
Box placedBox(const Part& part, const Vector& low, const Vector& size)
{
    return Geometry::Bound(low, low + size).transformedBound(part.getTransform()).box();
}

bool hasLayers(const Entity& board)
{
    return getTypeValue(&board, "Quorvane Simplified.Definition Type") == TypeRef("Layers");
}

/// Each active item of the board's layers, with its box in the room.
void forEachItem(const Part& part,
                 const std::function<void(const EntityModel::CompositeAttribute& item, const Box& box)>& visit)
{
    const Entity& board = part.getEntity();
    const auto& layers = board["Quorvane Simplified.Quorvane Layers Definition.Quorvane Layers"];
    for (const auto& layerItem : layers.getComposite()->attributes()) {
        const EntityModel::CompositeAttribute& layer = *layerItem->getComposite();
        const double base = getStandardDoubleValue(&layer, Y_Location_t);
        const double thickness = getStandardDoubleValue(&layer, Thickness_t);
        for (const auto& entry : layer["Quorvane Layer Items"].getComposite()->attributes()) {
            const EntityModel::CompositeAttribute& item = *entry->getComposite();
            const Vector low{getStandardDoubleValue(&item, X_Location_t), base,
                             getStandardDoubleValue(&item, Z_Location_t)};
            const Vector size{getStandardDoubleValue(&item, Width_t), thickness,
                              getStandardDoubleValue(&item, Depth_t)};
            if (hasAttributeSetTo(&item, TypeRef("Active"), Yes_t) && size.x > 0 && size.y > 0 && size.z > 0)
                visit(item, placedBox(part, low, size));
        }
    }
}

void planBoard(const Part& part, CasePlan& plan)
{
    const Entity& board = part.getEntity();
    if (!isDesignBlock(board))
        return;
    if (!hasLayers(board)) {
        plan.grid.resolve(bodyOf(part), part.getType());
        plan.balances.addHeat(
            board, getStandardDoubleValue(&board, "Quorvane Simplified.Quorvane Simple Definition.Power.Value"),
            boundsOf(part));
        plan.balances.paths.addConductor(boundsOf(part));
        return;
    }
    double heat = 0;
    forEachItem(part, [&](const EntityModel::CompositeAttribute& item, const Box& box) {
        plan.grid.resolve(box, part.getType());
        heat += getStandardDoubleValue(&item, "Power.Value");
    });
    plan.balances.addHeat(board, heat, boundsOf(part));
    plan.balances.paths.addConductor(boundsOf(part));
}

void buildBoard(const Part& part, CaseAssembly& assembly)
{
    const Entity& board = part.getEntity();
    if (!isDesignBlock(board))
        return;
    if (hasLayers(board))
        return forEachItem(part, [&](const EntityModel::CompositeAttribute& item, const Box& box) {
            assembly.addObstruction(
                board.getName() + ": " + getStringValue(&item, Name_t), box,
                {.material = designMaterial(item, part), .heat = getStandardDoubleValue(&item, "Power.Value")});
        });
    const EntityModel::CompositeAttribute& simple = board.group("Quorvane Simplified.Quorvane Simple Definition");
    assembly.addObstruction(
        CaseAssembly::labelOf(part), assembly.cellsOf(part),
        {.material = designMaterial(simple, part), .heat = getStandardDoubleValue(&simple, "Power.Value")});
}

/// The body that a terminal lies on: its owner, past the groups that hold it.
const Part* ownerOf(const Part& terminal)
{
    const Part* owner = terminal.getParent();
    while (owner && owner->getType() == terminalGroupType)
        owner = owner->getParent();
    return owner;
}

/// The side of its owner that a terminal names; those of a component below its board face the other way.
Side ownSideOf(const Entity& terminal)
{
    const Entity* holder = terminal.getOwnerEntity();
    while (holder && holder->is(terminalGroupType))
        holder = holder->getOwnerEntity();
    const Entity* below = nullptr;
    const Entity* board = holder;
    while (board && !board->is(PCB_t)) {
        below = board;
        board = board->getOwnerEntity();
    }
    const bool flipped = board && below && hasAttributeSetTo(below, Placement_t / Board_Side_t, Bottom_t);
    const TypeRef side = terminal.choice("Side");
    if (side == Left_t || side == Right_t)
        return (side == Left_t) != flipped ? Side::XHigh : Side::XLow;
    if (side == Top_t || side == Bottom_t)
        return (side == Top_t) != flipped ? Side::YHigh : Side::YLow;
    return side == Front_t ? Side::ZHigh : Side::ZLow;
}

/// The rectangle on its owner's side, seen from the air outside.
Rectangle patchOf(const Part& terminal, const Part& owner)
{
    const Entity& entity = terminal.getEntity();
    const Side side = ownSideOf(entity);
    const Vector size = owner.getGeometry() ? owner.getGeometry()->getBound().getHigh() : Vector{};
    const double first = entity.number("Offset 1"), second = entity.number("Offset 2");
    const double width = entity.number(Width_t), depth = entity.number(Depth_t);
    const int axis = axisOf(side);
    // x, or z on the left and right, is the first axis of a side; z on the top and bottom, else y, the second.
    const int firstAxis = axis == 0 ? 2 : 0, secondAxis = axis == 1 ? 2 : 1;
    Vector low, high;
    low[axis] = high[axis] = isHigh(side) ? size[axis] : 0;
    low[firstAxis] = first;
    high[firstAxis] = first + width;
    low[secondAxis] = second;
    high[secondAxis] = second + depth;
    const Box placed = Geometry::Bound(low, high).transformedBound(owner.getTransform()).box();
    const Side roomSide = turnedSide(owner, side);
    return {placed, axisOf(roomSide), isHigh(roomSide) ? 1 : -1};
}

void planTerminal(const Part& part, CasePlan& plan)
{
    const Part* owner = ownerOf(part);
    require(owner && owner->getGeometry(), "it lies on no body.");
    require(part.getEntity().number(Width_t) > 0 && part.getEntity().number(Depth_t) > 0, "it has no size.");
    require(plan.control->isYes("Convective HTC") || plan.control->isYes("Solid Objects.Output convective HTC"),
            "it is measured only with the Convective HTC output.");
    plan.grid.addEdges(patchOf(part, *owner).bounds);
}

void buildTerminal(const Part& part, CaseAssembly& assembly)
{
    const std::vector<FaceSide> faces = assembly.cutter().facesOn(patchOf(part, *ownerOf(part)));
    if (faces.empty())
        throw std::runtime_error("it covers no face of the grid: refine the grid there.");
    Ventrix::FaceRegion* region = nullptr;
    assembly.addComposite(CaseAssembly::labelOf(part, Ventrix::PartType::Terminal),
                          [&] { region = &assembly.addFaces(part.getEntity().getName(), faces); });
    region->partType = Ventrix::PartType::Terminal;
    assembly.attach<Ventrix::Blockage>(*region);
    assembly.attach<Ventrix::Terminal>(*region).includeHeatConduction = part.getEntity().isYes("Include Conduction");
}

/// What all the terminals at and below the part gave off, over every air space.
Ventrix::HtcRecord measured(const Part& part, const ResultWriter& results)
{
    Ventrix::HtcRecord record;
    if (part.getType() == terminalType) {
        const Ventrix::Region* object = results.regionOf(part);
        if (object && object->GetNumberOfMembers() > 0)
            for (const auto& table : results.project.GetConvectiveHtcOutput().clusterTables)
                if (const auto found = table.find(object->GetMember(0)->index); found != table.end())
                    record.merge(found->second);
        return record;
    }
    for (const Part* member : part.findChildrenOfTypes({terminalType, terminalGroupType}, false))
        record.merge(measured(*member, results));
    return record;
}

void reportTerminal(const Part& part, ResultWriter& results)
{
    if (!results.solvesHeat())
        return;
    const Ventrix::HtcRecord r = measured(part, results);
    const auto split = [&](const char* name, double heat) {
        results.set(part, TypeRef(std::string("Heat ") + name + " Out"), std::max(heat, 0.0));
        results.set(part, TypeRef(std::string("Heat ") + name + " In"), std::max(-heat, 0.0));
    };
    split("Convection", r.convection);
    split("Conduction", r.conduction);
    split("Radiation", r.radiation);
    results.set(part, TypeRef("Surface Temperature"), r.surfaceTemperature);
    results.set(part, TypeRef("Reference Temperature"), r.streamTemperature);
    results.set(part, TypeRef("Heat Transfer Coefficient"), r.htc);
    results.set(part, TypeRef("Thermal Resistance"), r.resistance());
    results.set(part, TypeRef("Effective Area"), r.area);
}

} // namespace

bool isDesignBoard(const Entity& entity)
{
    return isDesignBlock(entity);
}

Translators designImportTranslators()
{
    return {{.type = PCB_t, .plan = planBoard, .build = buildBoard},
            {.type = Substrate_t, .plan = planBoard, .build = buildBoard},
            {.type = terminalType, .plan = planTerminal, .build = buildTerminal, .report = reportTerminal},
            {.type = terminalGroupType, .report = reportTerminal}};
}

} // namespace CFDGenerator
