#include "Ventrix/Attributes/Materials/CompositeMaterial.h"

#include "Ventrix/Attributes/RecordLines.h"

#include <algorithm>

namespace Ventrix {

void CompositeMaterial::describeSettings(Record r)
{
    r.indented(2).keyed("Composite Material", "Composite Material");
    describeNameWords(r, name, "material name!");
    r.keyed("Type=", "", materialType);
    describeMaterialNumbers(r, "Number Of Materials=", componentNumbers);
    r.keyed("Thermal Conductivity Average Type=", "Thermal Conductivity Average Type!", conductivityAverageType);
    r.since(15).keyed("Surface Emissivity=", "Surface Emissivity!", surfaceEmissivity);
}

bool CompositeMaterial::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &CompositeMaterial::componentNumbers) && Material::equals(other);
}

void CompositeMaterial::resolveReferences()
{
    componentMaterials.clear();
    for (int number : componentNumbers) {
        const Material* material = find<Material>(number);
        if (material && std::ranges::find(componentMaterials, material) == componentMaterials.end())
            componentMaterials.push_back(material);
    }
}

bool CompositeMaterial::hasFractions(int position) const
{
    if (position < 0 || !fractionTable || fractionTable->size() < componentMaterials.size())
        return false;
    return std::all_of(fractionTable->begin(), fractionTable->begin() + std::ssize(componentMaterials),
                       [&](const auto& fractions) { return position < std::ssize(fractions); });
}

double CompositeMaterial::specificVolume(int position) const
{
    if (!hasFractions(position) || fractionTable->size() != componentMaterials.size())
        return 0;
    // A part that the cell holds none of fills no volume of it, whatever its density; one without density that the
    // cell does hold leaves the mixture without a volume.
    double volume = 0;
    for (std::size_t j = 0; j < componentMaterials.size(); ++j) {
        const float fraction = (*fractionTable)[j][position];
        if (fraction == 0)
            continue;
        const float density = componentMaterials[j]->constantDensity();
        if (density == 0)
            return 0;
        volume += fraction / density;
    }
    return volume;
}

float CompositeMaterial::volumeFraction(std::size_t component, int position, double mixVolume) const
{
    const float fraction = (*fractionTable)[component][position];
    if (fraction == 0)
        return 0;
    const float volume = fraction / componentMaterials[component]->constantDensity();
    return static_cast<float>(volume / mixVolume);
}

std::vector<float> CompositeMaterial::volumeFractions(int position) const
{
    std::vector<float> fractions;
    if (const double mixVolume = specificVolume(position); mixVolume != 0)
        for (std::size_t j = 0; j < componentMaterials.size(); ++j)
            fractions.push_back(volumeFraction(j, position, mixVolume));
    return fractions;
}

float CompositeMaterial::mixedConductivity(int axis, int position) const
{
    const bool byMass = conductivityAverageType == Average::ByMass;
    const double mixVolume = conductivityAverageType == Average::ByVolume ? specificVolume(position) : 0;
    if (byMass ? !hasFractions(position) : mixVolume == 0)
        return 0;

    float sum = 0;
    for (std::size_t j = 0; j < componentMaterials.size(); ++j) {
        const Material& material = *componentMaterials[j];
        const float k = axis == scalarValue ? material.thermalConductivityValue() : material.orthotropicConductivity(axis);
        sum += k * (byMass ? (*fractionTable)[j][position] : volumeFraction(j, position, mixVolume));
    }
    return sum;
}

float CompositeMaterial::mixedSpecificHeat(int position, float temperature) const
{
    if (!hasFractions(position))
        return 0;
    float sum = 0;
    for (std::size_t j = 0; j < componentMaterials.size(); ++j)
        sum += componentMaterials[j]->specificHeatAt(temperature) * (*fractionTable)[j][position];
    return sum;
}

} // namespace Ventrix
