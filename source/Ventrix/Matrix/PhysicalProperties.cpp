// The per-cell fields that follow from the materials and the temperature.

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>

namespace Ventrix {

namespace {

/// °C, at which specific heats are taken in a model without temperatures.
constexpr float roomTemperature = 20;

// A property has `varies(material)`, its value `at(material, cell, temperature)`, and the value that stands in
// `withoutTemperature(material, cell)`.

struct Density {
    bool varies(const Material& m) const { return !m.hasUniformDensity(); }
    float at(const Material& m, int cell, float temperature) const { return m.cellDensityAt(cell, temperature); }
    float withoutTemperature(const Material& m, int cell) const { return m.cellDensity(cell); }
};

struct LaminarViscosity {
    bool varies(const Material& m) const { return m.viscosity.hasCurve(); }
    float at(const Material& m, int, float temperature) const { return m.viscosityAt(temperature); }
    float withoutTemperature(const Material& m, int) const { return m.viscosityValue(); }
};

struct HeatCapacity {
    float divisor = 1;

    bool varies(const Material& m) const { return m.specificHeat.hasCurve(); }
    float at(const Material& m, int, float temperature) const { return m.specificHeatAt(temperature) / divisor; }
    float withoutTemperature(const Material& m, int cell) const { return at(m, cell, roomTemperature); }
};

struct Conductivity {
    float divisor = 1;
    int axis = CompositeMaterial::scalarValue;

    bool varies(const Material& m) const { return m.thermalConductivity().dependsOnTemperature(); }
    float at(const Material& m, int, float temperature) const
    {
        const ThermalConductivity& k = m.thermalConductivity();
        return (axis < 0 ? k.valueAt(temperature) : k.component(axis, axis, temperature)) / divisor;
    }
    float withoutTemperature(const Material& m, int) const { return m.thermalConductivityValue() / divisor; }
};

struct PrincipalConductivity {
    int axis;

    bool varies(const Material&) const { return false; }
    float at(const Material& m, int, float) const { return m.orthotropicConductivity(axis); }
    float withoutTemperature(const Material& m, int) const { return m.orthotropicConductivity(axis); }
};

/// Sizes `field` and fills it, a run of cells of one material at a time.
template <class Property>
void fillFromMaterials(std::vector<float>& field, const SolutionMatrix& matrix, const Property& property)
{
    const std::vector<Material*>& materials = matrix.GetCellMaterials();
    field.resize(materials.size());
    if (static_cast<int>(materials.size()) != matrix.GetCellCount())
        throw std::runtime_error("The size of the material field is not equal to the number of cells!");

    const std::span<const SolutionMatrix::MaterialRun> runs = matrix.CellMaterialRuns();
    const auto fill = [&](const auto& valueOf, bool readsTemperatures) {
        float* const values = field.data();
        // The field written, and the temperatures where the property follows them.
        std::size_t read = 0;
        for (const auto& [begin, end, material] : runs)
            read += readsTemperatures && property.varies(*material) ? end - begin : 0;
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, field.size() + read, 1);
        for (const auto& [begin, end, material] : runs) {
            if (property.varies(*material)) {
                for (int cell = begin; cell < end; ++cell)
                    values[cell] = valueOf(*material, cell);
            } else {
                const float value = valueOf(*material, begin);
#pragma omp simd
                for (int at = begin; at < end; ++at)
                    values[at] = value;
            }
        }
    };
    if (const Variable* temperature = matrix.temperatureVariable(); temperature && temperature->hasField())
        temperature->visitValues([&](auto values) {
            fill([&](const Material& m, int cell) { return property.at(m, cell, static_cast<float>(values[cell])); },
                 true);
        });
    else
        fill([&](const Material& m, int cell) { return property.withoutTemperature(m, cell); }, false);
}

/// Overwrites the cells of mixed materials with `valueOf(material, position in the region, cell)`.
template <class ValueOf>
void fillCompositeCells(std::span<float> field, const RegionCntrl& regions, const ValueOf& valueOf)
{
    for (const VolumeRegion* region : regions.compositeMaterialRegions) {
        CompositeMaterial& material = *region->attribute<CompositeMaterial>();
        material.fractionTable = &region->cellArrays; // regions may share the material, but each has its own fractions
        for (int position = 0; position < region->size(); ++position)
            if (region->cellFlags.empty() || region->cellFlags[position])
                field[region->cells[position]] = valueOf(material, position, region->cells[position]);
    }
}

void fillSpecificHeats(std::vector<float>& field, const SolutionMatrix& matrix, float divisor)
{
    fillFromMaterials(field, matrix, HeatCapacity{divisor});
    const Variable* temperature = matrix.temperatureVariable();
    fillCompositeCells(field, matrix.GetProject().GetRegionCntrl(),
                       [&](const CompositeMaterial& material, int position, int cell) {
                           const auto at = temperature ? static_cast<float>(temperature->value(cell)) : roomTemperature;
                           return material.mixedSpecificHeat(position, at) / divisor;
                       });
}

template <class Property>
void fillConductivities(std::vector<float>& field, const SolutionMatrix& matrix, const Property& property,
                        float divisor)
{
    fillFromMaterials(field, matrix, property);
    fillCompositeCells(field, matrix.GetProject().GetRegionCntrl(),
                       [&](const CompositeMaterial& material, int position, int) {
                           return material.mixedConductivity(property.axis, position) / divisor;
                       });
}

VolumeRegion::MaterialAxes materialAxesOf(const VolumeRegion& region, int position)
{
    return region.materialNormals.empty() ? VolumeRegion::MaterialAxes{} : region.materialNormals[position];
}

bool isAnisotropic(const Material* material)
{
    return material->thermalConductivity().type() == ThermalConductivity::Type::Anisotropic;
}

} // namespace

void SolutionMatrix::InitCellMaterials()
{
    Material* fluid = project.firstMaterial();
    materialRuns.clear();
    cellMaterials.assign(GetCellCount(), fluid);
    if (!fluid)
        return;
    fluid->speciesContributors.clear();
    for (Variable* species : project.GetVariableCntrl().concentrations)
        species->linkFluidMaterial(project);
    for (const Variable* species : project.GetVariableCntrl().concentrations)
        if (const Material* material = species->fluidMaterial())
            fluid->speciesContributors.push_back(
                [species, material](int cell, float temperature, Material::DenOption option, float pressure) {
                    return Material::SpeciesShare{static_cast<float>(species->value(cell)),
                                                  material->densityForOption(temperature, option, pressure)};
                });
}

std::span<const SolutionMatrix::MaterialRun> SolutionMatrix::CellMaterialRuns() const
{
    const int count = static_cast<int>(cellMaterials.size());
    if (materialRuns.empty() ? count == 0 : materialRuns.back().end == count)
        return materialRuns;
    std::vector<MaterialRun> runs;
    for (int cell = 0; cell < count;) {
        const Material* material = cellMaterials[cell];
        if (!material)
            throw std::runtime_error("The model has no material to fill its cells with!\n");
        int end = cell + 1;
        while (end < count && cellMaterials[end] == material)
            ++end;
        runs.push_back({cell, end, material});
        cell = end;
    }
    materialRuns = std::move(runs);
    return materialRuns;
}

float SolutionMatrix::ReferenceSpecificHeat() const
{
    const Material* fluid = project.firstMaterial();
    return fluid ? fluid->specificHeatAt(project.referenceTemperature()) : 0;
}

std::span<const float> SolutionMatrix::densities() const
{
    if (!cellDensity)
        throw std::runtime_error("Solution Matrix: Cell Density Pointer not set!\n");
    return cellDensity->values;
}

float SolutionMatrix::laminarViscosityAt(int cell, int temperatureCell) const
{
    const Material& material = *cellMaterials[cell];
    const Variable* temperature = material.viscosity.hasCurve() ? temperatureVariable() : nullptr;
    return temperature ? material.viscosityAt(static_cast<float>(temperature->value(temperatureCell)))
                       : material.viscosityValue();
}

void SolutionMatrix::SetPhysicalProperties(bool initial)
{
    const Profiling::ProfileScope scope("SetPhysicalProperties");
    for (const auto& material : project.attributes().list(RegionAttributeType::Material))
        static_cast<Material&>(*material).updateCurveInputs();
    SetCellDensities();
    if (isViewOnly() || !solvesFlow())
        return;
    if (turbulence) {
        turbulence->beforeWallFunctions(initial);
        turbulence->calculateWallFunctions();
        turbulence->updateTurbulentViscosity(initial);
    }
    UpdateConvectionFluxes();
    UpdateVolumeResistanceCoefficients();
}

void SolutionMatrix::SetCellDensities()
{
    if (cellMaterials.empty())
        return;
    densities();
    fillFromMaterials(cellDensity->values, *this, Density());
    fillCompositeCells(
        cellDensity->values, project.GetRegionCntrl(),
        [](const CompositeMaterial& material, int position, int) { return material.mixedDensity(position); });
    cellDensity->loadedRecord = project.GetVariableCntrl().lastReadStep;
}

void SolutionMatrix::SetMaterialPropertyField(std::string_view name)
{
    if (cellMaterials.empty())
        return;
    VariableCntrl& variables = project.GetVariableCntrl();
    const auto refreshed = [&](Variable& field) -> std::vector<float>& {
        field.loadedRecord = variables.lastReadStep;
        return field.values;
    };
    if (name == variables.laminarViscosity.name) {
        fillFromMaterials(refreshed(variables.laminarViscosity), *this, LaminarViscosity());
    } else if (name == variables.specificHeat.name) {
        fillSpecificHeats(refreshed(variables.specificHeat), *this, 1);
    } else if (name == variables.conductivity.name) {
        fillConductivities(refreshed(variables.conductivity), *this, Conductivity(), 1);
        if (variables.storeConductivity && variables.storeConductivityComponents && HasAnisotropicConduction())
            for (int axis = 0; axis < 3; ++axis)
                fillConductivities(refreshed(variables.conductivityComponents[axis]), *this,
                                   PrincipalConductivity{axis}, 1);
    }
}

std::span<const float> SolutionMatrix::specificHeatRatios()
{
    if (!heatCapacityRatiosValid) {
        fillSpecificHeats(heatCapacityRatios, *this, ReferenceSpecificHeat());
        computationalGrid.dummyCells().forEachSet([&](std::size_t cell) { heatCapacityRatios[cell] = 0; });
        const float* const ratio = heatCapacityRatios.data();
        const std::size_t count = heatCapacityRatios.size();
        // The ratios read again, for whether any differs from one.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, count, 1);
        int others = 0;
#pragma omp simd reduction(| : others)
        for (std::size_t cell = 0; cell < count; ++cell)
            others |= ratio[cell] != 1.0f ? 1 : 0;
        heatCapacityRatiosAllOne = others == 0 && count >= static_cast<std::size_t>(computationalGrid.cellCount());
        heatCapacityRatiosValid = true;
    }
    return heatCapacityRatios;
}

bool SolutionMatrix::allSpecificHeatRatiosOne()
{
    specificHeatRatios();
    return heatCapacityRatiosAllOne;
}

// ---- Diffusion coefficients

void SolutionMatrix::SetDiffusionCoefficients()
{
    if (currentVariable->isTemperature()) {
        const float reference = ReferenceSpecificHeat();
        fillConductivities(cellWork, *this, Conductivity{reference}, reference);
    } else {
        fillFromMaterials(cellWork, *this, LaminarViscosity());
    }
    finishDiffusionCoefficients();
}

void SolutionMatrix::SetDirectionalDiffusionCoefficients(int axis)
{
    if (const Variable* temperature = temperatureVariable()) {
        const float reference = ReferenceSpecificHeat();
        fillConductivities(cellWork, *this, Conductivity{reference, axis}, reference);
        for (const VolumeRegion* region : project.GetRegionCntrl().materialNormalRegions) {
            const ThermalConductivity& k = region->attribute<Material>()->thermalConductivity();
            for (int position = 0; position < region->size(); ++position) {
                const int cell = region->cells[position];
                const auto axes = materialAxesOf(*region, position);
                const auto at = static_cast<float>(temperature->value(cell));
                cellWork[cell] = k.componentInFrame(axis, axis, at, {axes[0], axes[1], axes[2]}) / reference;
            }
        }
        storeMaterialDirections();
    }
    finishDiffusionCoefficients();
}

void SolutionMatrix::finishDiffusionCoefficients()
{
    if (turbulence)
        turbulence->addTurbulentDiffusion();
    // A volume that is nothing in particular, such as a blockage, insulates.
    RegionCntrl::applyToAllRegions(tinyCoefficient, cellWork, project.GetRegionCntrl().plainVolumeRegions);
    // So does sealed air that was taken out of the model: its cells are fixed, and would swallow heat.
    computationalGrid.dummyCells().forEachSet([&](std::size_t cell) { cellWork[cell] = tinyCoefficient; });
}

/// Built for AVX as well as for the base processor; each inverse is formed alike in either.
[[gnu::target_clones("avx", "default")]] std::span<const float> SolutionMatrix::updateResistivities()
{
    resistivities.resize(cellWork.size());
    const float* const coefficients = cellWork.data();
    float* const inverses = resistivities.data();
    const std::size_t count = cellWork.size();
    // The coefficients to their inverses.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, count, 2);
#pragma omp simd
    for (std::size_t cell = 0; cell < count; ++cell)
        inverses[cell] = 1 / coefficients[cell];
    return resistivities;
}

/// Shows the axes of oriented materials in those of the user's result fields that are named for them.
void SolutionMatrix::storeMaterialDirections()
{
    const auto& regions = project.GetRegionCntrl().materialNormalRegions;
    if (regions.empty() || !project.settings().useGenericScalar)
        return;
    static constexpr std::string_view fieldNames[3][4] = {
        {"X Material Normal", "Y Material Normal", "Z Material Normal", "Material Normals"},
        {"X Material Radial", "Y Material Radial", "Z Material Radial", "Material Radial"},
        {"X Material Tangential", "Y Material Tangential", "Z Material Tangential", "Material Tangential"}};
    for (int direction = 0; direction < 3; ++direction)
        for (int component = 0; component < 4; ++component) {
            Variable* field = project.GetVariableCntrl().findVariable(fieldNames[direction][component]);
            if (!field || !field->hasField())
                continue;
            field->setAllValues(0);
            for (const VolumeRegion* region : regions)
                for (int position = 0; position < region->size(); ++position)
                    field->setValue(region->cells[position],
                                    component < 3 ? materialAxesOf(*region, position)[direction][component] : 1.0f);
        }
}

// ---- Anisotropy

bool SolutionMatrix::HasAnisotropicRegions() const
{
    return !project.GetRegionCntrl().anisotropicConductivityRegions.empty();
}

bool SolutionMatrix::HasFullTensorConductivity() const
{
    return std::ranges::any_of(project.GetRegionCntrl().anisotropicConductivityRegions, [](const Region* region) {
        const ThermalConductivity& k = region->attribute<Material>()->thermalConductivity();
        return k.isAnisotropic() || k.usesMaterialNormalField();
    });
}

bool SolutionMatrix::HasAnisotropicCompositeLayers() const
{
    return std::ranges::any_of(project.GetRegionCntrl().compositeMaterialRegions, [](const Region* region) {
        return std::ranges::any_of(region->attribute<CompositeMaterial>()->componentMaterials, isAnisotropic);
    });
}

} // namespace Ventrix
