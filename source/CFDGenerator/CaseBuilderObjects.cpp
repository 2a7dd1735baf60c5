// How each kind of object is expressed in regions and attributes.

#include "CFDGenerator/CaseBuilder.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/VariableNames.h"

namespace CFDGenerator {

using namespace Ventrix;

namespace {

constexpr std::array<const char*, 6> sideNames{"X Low", "X High", "Y Low", "Y High", "Z Low", "Z High"};

/// Nothing for a variable that is not solved, or a value that is not given.
void prescribe(Environment& environment, std::string_view variable, std::optional<double> value,
               EnvironmentEntry::Option option = EnvironmentEntry::Option::Value)
{
    if (EnvironmentEntry* entry = environment.entryFor(variable); entry && value) {
        entry->initialValue = static_cast<float>(*value);
        entry->option = option;
    }
}

void require(bool valid, const Label& label, const char* problem)
{
    if (!valid)
        throw std::runtime_error(label.name + ": " + problem);
}

double totalArea(const std::vector<Rectangle>& rectangles)
{
    double area = 0;
    for (const Rectangle& rectangle : rectangles)
        area += rectangle.area();
    return area;
}

std::string numbered(const char* name, std::size_t position)
{
    return std::string(name) + ' ' + std::to_string(position + 1);
}

} // namespace

double CaseBuilder::areaOf(const FaceRegion& region) const
{
    double area = 0;
    for (const int face : region.faces)
        area += grid_.faceArea(face);
    return area;
}

// ---- Walls

FaceRegion& CaseBuilder::addSurface(const Label& label, std::span<const FaceSide> faces, bool friction)
{
    FaceRegion& region = addFaces(label, faces);
    region.attach(*blockage_);
    if (friction)
        region.attach(*friction_);
    return region;
}

FaceRegion& CaseBuilder::addWall(const Label& label, const Rectangle& where, const Wall& wall)
{
    require(!(wall.temperature && wall.heatFlux), label, "a wall has a temperature or a heat flux, not both.");
    require(wall.temperature || !wall.outsideCoefficient, label, "an outside coefficient needs a temperature.");
    FaceRegion& region = addSurface(asObject(label), cutter_.facesOn(where), wall.friction);
    if (wall.thermalResistance > 0)
        attach<ThermalResistance>(region).value = static_cast<float>(wall.thermalResistance);
    if (wall.heatFlux)
        prescribe(attachEnvironment(region), VariableNames::temperature, *wall.heatFlux * where.area() / areaOf(region),
                  EnvironmentEntry::Option::Flux);
    if (wall.temperature) {
        Environment& environment = attachEnvironment(region);
        prescribe(environment, VariableNames::temperature, wall.temperature);
        if (wall.outsideCoefficient) {
            environment.externalHeatTransfer.on = true;
            environment.externalHeatTransfer.coefficient = static_cast<float>(*wall.outsideCoefficient);
        }
    }
    return region;
}

CompositeRegion& CaseBuilder::addWalls(const Label& label, std::span<const Side> sides, const Wall& wall)
{
    return addComposite(label, [&] {
        for (const Side side : sides)
            addWall({sideNames[static_cast<int>(side)], current_->regionId}, inside(grid_.domainBounds(), side), wall);
    });
}

CompositeRegion& CaseBuilder::addPartition(const Label& label, const Rectangle& where, const Partition& partition)
{
    const std::vector<FaceSide> back = cutter_.otherSideOf(cutter_.facesOn(where));
    const std::vector<FaceSide> front = cutter_.otherSideOf(back);
    CompositeRegion& plate = addComposite(label, [&] {
        addSurface("Front", front, true);
        addSurface("Back", back, true);
        attach<ThermalResistance>(addFaces("Conduction", front)).value =
            static_cast<float>(partition.thermalResistance);
    });
    attach<GeometricalModellingLevel>(plate); // at its default level: thinner than the grid
    return plate;
}

// ---- Flow boundaries

FaceRegion& CaseBuilder::addFlowFaces(const Label& label, const Rectangle& where, const FixedFlow& flow)
{
    FaceRegion& region = addSurface(label, cutter_.facesOn(where), false);
    attach<FixFlow>(region).flowValue = static_cast<float>(flow.flow);

    // The solver scales the velocity with the flow, so a boundary that starts without any still needs a direction.
    Vector normalVelocity;
    normalVelocity[where.axis] = where.facing * (flow.flow != 0 ? flow.flow / areaOf(region) : 1);
    const Vector velocity = flow.velocity.value_or(normalVelocity);
    Environment& environment = attachEnvironment(region);
    for (int axis = 0; axis < 3; ++axis)
        prescribe(environment, VariableNames::velocity[axis], velocity[axis]);
    prescribe(environment, VariableNames::temperature, flow.temperature);
    return region;
}

FaceRegion& CaseBuilder::addFixedFlow(const Label& label, const Rectangle& where, const FixedFlow& flow)
{
    return addFlowFaces(asObject(label), where, flow);
}

FaceRegion& CaseBuilder::addOpening(const Label& label, const Rectangle& where, const Opening& opening)
{
    FaceRegion& region = addFaces(asObject(label), cutter_.facesOn(where));
    attach<FixPressure>(region);
    Environment& environment = attachEnvironment(region);
    prescribe(environment, VariableNames::pressure, opening.pressure);
    prescribe(environment, VariableNames::temperature, opening.temperature);
    if (opening.lossCoefficient > 0) {
        const double areaRatio = areaOf(region) / where.area();
        attach<FaceResistance>(region).inertialResistance =
            static_cast<float>(opening.lossCoefficient * areaRatio * areaRatio);
    }
    return region;
}

FaceRegion& CaseBuilder::addGrille(const Label& label, const Rectangle& where, const Grille& grille)
{
    require(grille.openArea > 0 && grille.openArea <= 1, label, "the open area is a fraction above 0 and up to 1.");
    FaceRegion& region = addFaces(asObject(label), cutter_.facesOn(where));
    FaceResistance& resistance = attach<FaceResistance>(region);
    resistance.action = grille.straightens ? FaceResistance::Action::Straighten : FaceResistance::Action::None;

    // A flow meets the same loss, and the same open area, on the area that the grid gives the grille.
    const double areaRatio = areaOf(region) / where.area();
    resistance.openArea = static_cast<float>(std::min(grille.openArea / areaRatio, 1.0));
    if (grille.lossCoefficient)
        resistance.inertialResistance = static_cast<float>(*grille.lossCoefficient * areaRatio * areaRatio);
    else
        resistance.calculationMethod = LossMethod::SharpEdgedPlate;
    resistance.hydraulicDiameter = grille.holeDiameter; // without one the plate is closed
    return region;
}

// ---- Bodies and sources

void CaseBuilder::markBody(std::span<const int> cells, bool hollow)
{
    for (const int cell : cells) {
        bodyCells_.set(cell);
        hollowCells_.set(cell, hollow);
    }
}

void CaseBuilder::addBody(const std::string& name, std::vector<int> cells, const Obstruction& obstruction)
{
    VolumeRegion& volume = addVolume(name, std::move(cells));
    markBody(volume.cells, !obstruction.material);
    const std::vector<FaceSide> faces = cutter_.surfaceOf(volume.cells);
    const bool heatsSurface = !obstruction.material && obstruction.heat != 0;
    volume.attach(obstruction.material ? material(*obstruction.material) : *blockage_);
    Region* heated = heatsSurface ? static_cast<Region*>(current_) : &volume;
    const auto addSide = [&](const char* sideName, std::span<const FaceSide> sideFaces) -> FaceRegion& {
        FaceRegion& surface = addSurface(sideName, sideFaces, true);
        if (obstruction.material && obstruction.contactResistance > 0)
            attach<ThermalResistance>(surface).value = static_cast<float>(obstruction.contactResistance);
        return surface;
    };

    if (splitsSurfaces) {
        std::map<int, std::vector<FaceSide>> sides;
        for (const FaceSide& at : faces)
            sides[sideIndex(grid_.faceDirection(at.face), grid_.faceSign(at.face, at.cell) > 0)].push_back(at);
        for (const auto& [side, sideFaces] : sides)
            addSide(sideNames[side], sideFaces);
    } else if (heatsSurface) {
        heated = &addSide("Surface", faces);
    } else if (!faces.empty()) {
        addSide("Surface", faces);
    }
    if (obstruction.heat != 0)
        attach<Heat>(*heated).value = static_cast<float>(obstruction.heat);
}

CompositeRegion& CaseBuilder::addObstruction(const Label& label, std::vector<int> cells, const Obstruction& obstruction)
{
    return addComposite(label, [&] { addBody(label.name, std::move(cells), obstruction); });
}

CompositeRegion& CaseBuilder::addObstruction(const Label& label, const Box& box, const Obstruction& obstruction)
{
    return addObstruction(label, cutter_.cellsIn(box), obstruction);
}

VolumeRegion& CaseBuilder::addHeatSource(const Label& label, const Box& box, double power)
{
    VolumeRegion& region = addVolume(asObject(label), cutter_.cellsIn(box));
    attach<Heat>(region).value = static_cast<float>(power);
    return region;
}

// ---- Equipment

FaceRegion& CaseBuilder::addCoupledReturn(const Label& label, const Rectangle& where, std::vector<int> supplies,
                                          double share, double supplyFlow)
{
    FaceRegion& region = addFlowFaces(label, where, {-share * supplyFlow});
    region.monitorSum = MonitorSum::Add;
    RegionCoupling& coupling = addAttribute<RegionCoupling>(region.name);
    coupling.weights.assign(supplies.size(), static_cast<float>(-share));
    coupling.coupledRegions = std::move(supplies);
    FixFlow& flow = *region.attribute<FixFlow>();
    flow.option = FixFlowOption::Coupling;
    flow.couplingIndex = coupling.index;
    return region;
}

CompositeRegion& CaseBuilder::addFlowPath(const Label& label, const std::optional<Box>& body,
                                          const std::function<void()>& addSupplies,
                                          const std::function<void()>& addReturns)
{
    return addComposite(label, [&] {
        // What enters the room through a supply leaves the equipment.
        addPart("Supplies", addSupplies).monitorSum = MonitorSum::AddReversed;
        addPart("Returns", addReturns).monitorSum = MonitorSum::AddReversed;
        if (body)
            addBody("Body", cutter_.cellsIn(*body), {});
    });
}

CompositeRegion& CaseBuilder::addEquipment(const Label& label, const Equipment& equipment, Heat* model)
{
    require(!equipment.supplies.empty() && !equipment.returns.empty(), label, "it needs a supply and a return.");
    require(equipment.flow >= 0, label, "its flow is negative.");

    std::vector<int> supplyNumbers;
    const auto addSupplies = [&] {
        for (const Rectangle& supply : equipment.supplies) {
            const FixedFlow flow{equipment.flow * supply.area() / totalArea(equipment.supplies),
                                 equipment.supplyTemperature};
            FaceRegion& region = addFlowFaces(numbered("Supply", supplyNumbers.size()), supply, flow);
            region.monitorSum = MonitorSum::Add;
            supplyNumbers.push_back(region.index);
        }
    };
    // Each return takes back its share of whatever the supplies deliver.
    const auto addReturns = [&] {
        for (std::size_t i = 0; i < equipment.returns.size(); ++i) {
            const double share = equipment.returns[i].area() / totalArea(equipment.returns);
            addCoupledReturn(numbered("Return", i), equipment.returns[i], supplyNumbers, share, equipment.flow);
        }
    };

    CompositeRegion& object = addFlowPath(label, equipment.body, addSupplies, addReturns);
    if (model) {
        object.attach(*model);
    } else {
        Heat& heat = attach<Heat>(object);
        heat.dataType = equipment.supplyTemperature ? HeatDataType::SupplyTemperature : HeatDataType::HeatLoad;
        heat.value = static_cast<float>(equipment.supplyTemperature.value_or(equipment.heat));
    }
    return object;
}

} // namespace CFDGenerator
