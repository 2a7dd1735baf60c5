#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Regions/ThermalMonitorData.h"
#include "Ventrix/Store/FloatFieldFile.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>
#include <set>
#include <cmath>

namespace Ventrix {
namespace {

/// The diagnostic fields that a model fills as it solves.
constexpr const char* modelOutputFields[] = {"CrsField",
                                             "FrictionFactor",
                                             "XShearStress",
                                             "YShearStress",
                                             "ZShearStress",
                                             "UserXCellVelocity",
                                             "UserYCellVelocity",
                                             "UserZCellVelocity",
                                             "Re",
                                             "TurbVisc",
                                             "TurbCond",
                                             "BGen",
                                             "SGen",
                                             "EffectiveSolarDissipation",
                                             "MergeCells",
                                             "Equipment Supply Effectiveness",
                                             "Cabinet Recirc"};

constexpr const char* openAreaFields[] = {"OpenAreaX", "OpenAreaY", "OpenAreaZ"};

} // namespace

void Project::InitOutputFields()
{
    const int cellCount = grid_->cellCount();
    const auto sized = [&](std::string_view name) {
        Variable* field = findVariable(name);
        if (field)
            field->values.resize(cellCount, 0.0f);
        return field;
    };

    for (const char* name : modelOutputFields)
        sized(name);
    if (Variable* numbers = sized("CellNumber")) {
        for (int cell = 0; cell < cellCount; ++cell)
            numbers->values[cell] = static_cast<float>(cell);
        numbers->maximumInnerIterations = 0;
    }
    for (const VelocityComponent* component : variables_->velocity)
        if (Variable* copy = component ? sized("User " + component->name) : nullptr) {
            std::copy_n(component->values.begin(), std::min(component->values.size(), copy->values.size()),
                        copy->values.begin());
            copy->maximumInnerIterations = 0;
        }
    if (Variable* blockage = sized("FaceBlockage"); blockage && HasMultiLevelGrid())
        static_cast<const MultiLevelSolutionMatrix&>(*matrix_).MarkBoundaryCells(blockage->values);
    if (const auto* box = dynamic_cast<const StructuredGrid*>(grid_))
        for (int axis = 0; axis < 3; ++axis)
            if (Variable* open = findVariable(openAreaFields[axis]); open && !box->openAreaFractions[axis].empty())
                open->values = box->openAreaFractions[axis];
    if (Variable* numbers = sized("FlowRegion")) {
        const auto& regions = solutionRegions_->solutionRegions;
        for (std::size_t number = 0; number < regions.size(); ++number)
            for (const int cell : regions[number]->cells)
                numbers->values[cell] = static_cast<float>(number);
    }
    if (Variable* hybrid = sized("HybridCells"))
        for (int cell = 0; cell < cellCount; ++cell)
            hybrid->values[cell] = grid_->isHybridCell(cell) ? 1.0f : 0.0f;
    if (Variable* merged = sized("MergeCells"))
        for (const auto& [record, target] : hybridCells_->mergeTargets) {
            merged->values[hybridCells_->hybridCells[record].cell] = 1;
            merged->values[target] = 0.5f;
        }
}

void Project::ReadCellVelocities()
{
    const std::string path = store_.getFileName("cellvelocities");
    if (!HasVelocityComponents() || !FileSystem::File::exists(path))
        return;
    variables_->readCellVelocities(path);
    variables_->computeVelocityMagnitude();
}

void Project::WriteCellVelocities(const ProjectStore& store) const
{
    if (HasVelocityComponents() && settings_.useSSMethod && variables_->cellVelocity[0].hasField())
        variables_->writeCellVelocities(store.getFileName("cellvelocities"), variables_->compressedFields);
}

bool Project::hasFaceFields() const
{
    return HasVelocityComponents() && matrix_ && HasMultiLevelGrid();
}

void Project::ReadFaceFields(int step)
{
    if (hasFaceFields())
        matrix_->ReadFaceVelocityField(store_.getIndexedFileName(step, "facefields"));
}

void Project::WriteFaceFields(const ProjectStore& store, int step) const
{
    if (hasFaceFields())
        matrix_->WriteFaceVelocityField(store.getIndexedFileName(step, "facefields"));
}

void Project::ReadFloatField(std::vector<float>& values, const std::string& path) const
{
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        return;
    if (auto stored = readFloatField(file, settings_.binaryOutput,
                                     {"Error reading field size!\n", "Error reading field value!\n"}))
        values = std::move(*stored);
}

void Project::WriteFloatField(std::span<const float> values, const std::string& path) const
{
    writeFloatField(path, values, settings_.binaryOutput, "Failed to open file for output field!\n");
}

void Project::UpdateHeatFluxMaxima()
{
    if (!variables_->storeHeatFluxes)
        return;
    std::vector<float>& largest = variables_->surfaceHeatFlux.values;
    largest.assign(grid_->cellCount(), 0.0f);
    // Most regions keep the heat that runs towards each face's low cell; the sides of thin solids and the nodes of
    // networks keep the heat into their own cell, which needs no turning on a high cell.
    const std::set<const FaceRegion*> intoOwnCell = regionsCountingIntoOwnCell(*this);
    for (const FaceRegion* region : regions_->faceRegions) {
        const bool countsIntoCell = intoOwnCell.contains(region);
        for (std::size_t i = 0; i < std::min(region->faceValues.size(), region->faces.size()); ++i) {
            const int face = region->faces[i];
            const int cell = region->cells[i];
            const float flux = region->faceValues[i] / grid_->faceArea(face);
            if (std::abs(flux) > std::abs(largest[cell]))
                largest[cell] = countsIntoCell || grid_->faceSign(face, cell) < 0 ? flux : -flux;
        }
    }
    variables_->surfaceHeatFlux.updateFieldStatistics(true);
}

bool Project::HasVelocityComponents() const
{
    return variables_->velocity[0] != nullptr;
}

bool Project::HasMultiLevelGrid() const
{
    return grid_ && grid_->kind() == GridKind::MultiLevel;
}

bool Project::UsesGpuLinearSolver() const
{
    return std::ranges::any_of(variables_->variables, &Variable::usesGpuLinearSolver);
}

bool Project::HasDirectSolverVariables() const
{
    return std::ranges::any_of(variables_->variables, [](const Variable* variable) {
        const std::string& solver = variable->linearSolverName();
        return !variable->isPressure() && (variable->usesGpuLinearSolver() || solver == LinearSolverNames::cholesky ||
                                           solver == LinearSolverNames::sparseLu);
    });
}

bool Project::StoresTurbulenceGeneration() const
{
    return turbulence_ && turbulence_->storeTurbulenceGeneration();
}

bool Project::StoresTurbulentViscosity() const
{
    return turbulence_ && turbulence_->storeTurbulentViscosity();
}

bool Project::StoresYPlus() const
{
    return turbulence_ && turbulence_->storeYPlus();
}

bool Project::StoresLocalRe() const
{
    return turbulence_ && turbulence_->storeLocalRe();
}

float Project::GetReferenceMaterialValue() const
{
    const Material* fluid = firstMaterial();
    return fluid ? fluid->constantDensity() : 0.0f;
}

} // namespace Ventrix
