#include "Ventrix/Attributes/Materials/ThermalConductivity.h"

#include "Foundation/Streams/Lines.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

constexpr std::string_view isotropicWord = "Isotropic";
constexpr std::string_view anisotropicWord = "Anisotropic";

/// The coordinate axis least parallel to `v`; ties go to z, then y.
Vector leastAlignedAxis(const Vector& v)
{
    const double x = std::abs(v.x), y = std::abs(v.y), z = std::abs(v.z);
    if (z <= x && z <= y)
        return {0, 0, 1};
    return y <= x ? Vector{0, 1, 0} : Vector{1, 0, 0};
}

} // namespace

MaterialFrame buildNormalFrame(const Float3& normal)
{
    const Vector n = toVector(normal);
    const Vector tangent = normalized(cross(n, leastAlignedAxis(n)));
    return {normal, toFloat3(tangent), toFloat3(normalized(cross(n, tangent)))};
}

void ThermalConductivity::describeBlock(Record r, std::unique_ptr<ThermalConductivity>& conductivity)
{
    r.heading("Thermal Conductivity");
    const Record inner = r.indented(6);

    std::string kind(r.writing() && conductivity->type() == Type::Anisotropic ? anisotropicWord : isotropicWord);
    if (r.reading() && CustomStreams::peekLine(r.in()).starts_with("      Option"))
        inner.heading(""); // from before there were two kinds
    else
        inner.scanned("Type=", "Error reading thermal conductivity type!\n", kind);

    if (r.reading()) {
        r.require(kind == isotropicWord || kind == anisotropicWord, "Unknown thermal conductivity type!\n");
        if (kind == isotropicWord)
            conductivity = std::make_unique<IsotropicThermalConductivity>();
        else
            conductivity = std::make_unique<AnisotropicThermalConductivity>();
    }
    conductivity->describe(inner);
}

float ThermalConductivity::componentForNormal(int i, int j, float temperature, const Float3& normal) const
{
    if (!usesMaterialNormalField())
        return component(i, j, temperature);
    return componentInFrame(i, j, temperature, buildNormalFrame(normal));
}

std::unique_ptr<ThermalConductivity> IsotropicThermalConductivity::clone() const
{
    return std::make_unique<IsotropicThermalConductivity>(*this);
}

void IsotropicThermalConductivity::describe(Record r)
{
    r.scanned("Value=", "Error reading isotropic thermal conductivity value!\n", property.baseValue);
    r.since(2).scanned("TemperatureMultiplier=", "Error reading isotropic thermal conductivity temperature curve!\n",
                       property.curveIndex);
}

bool IsotropicThermalConductivity::equals(const ThermalConductivity& other) const
{
    return other.type() == type() && other.value() == value();
}

std::unique_ptr<ThermalConductivity> AnisotropicThermalConductivity::clone() const
{
    return std::make_unique<AnisotropicThermalConductivity>(*this);
}

void AnisotropicThermalConductivity::describe(Record r)
{
    r.since(8).named("UseMaterialNormalField=", "anisotropic thermal conductivity normal field indicator",
                     zeroOrOne(useMaterialNormalField));
    r.heading("Values: ");
    const Record triple = r.separatedBy("  ");
    for (auto& row : components)
        triple.keyed("", "anisotropic thermal conductivity value!", row[0], row[1], row[2]);
    triple.since(13).keyed("OrthotropicComponents:", "orthotropic thermal conductivity components!",
                           orthotropicComponents[0], orthotropicComponents[1], orthotropicComponents[2]);
}

bool AnisotropicThermalConductivity::equals(const ThermalConductivity& other) const
{
    const auto* same = dynamic_cast<const AnisotropicThermalConductivity*>(&other);
    return same && same->components == components;
}

void AnisotropicThermalConductivity::setValue(float value)
{
    for (int i = 0; i < 3; ++i)
        components[i][i] = value;
}

float AnisotropicThermalConductivity::value() const
{
    return std::max(std::ranges::max(orthotropicComponents), components[0][0]);
}

float AnisotropicThermalConductivity::conductivityAlong(float, const Vector& direction) const
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += direction[i] * dot(toVector(components[i]), direction);
    return static_cast<float>(sum);
}

float AnisotropicThermalConductivity::componentInFrame(int i, int j, float, const MaterialFrame& frame) const
{
    if (!useMaterialNormalField)
        return components[i][j];
    return frame.normal[i] * components[0][0] * frame.normal[j] +
           frame.tangent1[i] * components[1][1] * frame.tangent1[j] +
           frame.tangent2[i] * components[2][2] * frame.tangent2[j];
}

bool AnisotropicThermalConductivity::isAnisotropic() const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && std::abs(components[i][j]) > 0)
                return true;
    return useMaterialNormalField;
}

} // namespace Ventrix
