#include "Ventrix/Attributes/Heat/ThermalResistance.h"

#include "Ventrix/Attributes/RecordLines.h"

namespace Ventrix {

ThermalResistance::ThermalResistance() : RegionAttribute(listType, "ThermalResistance") {}

void ThermalResistance::describeSettings(Record r)
{
    r.name(name, "Error reading thermal resistance object name!\n");
    r.scanned("Type=", "Error reading thermal resistance type!\n", resistanceType);
    r.named("Value=", "thermal resistance value", value);
    r.since(6).named("SecondaryValue=", "secondary thermal resistance value", secondaryValue);
    r.since(1).named("Thickness=", "thermal resistance thickness", thickness);
    r.between(4, 4).named("AreaCorrectionFactor=", "thermal resistance area correction factor", 0.0f);
    describeExactly(r.since(3), "Anisotropic Correction=", "Error reading anisotropic correction!\n",
                    zeroOrOne(anisotropicCorrection));
    if (r.version() == 2) {
        float areaFactor = 1;
        describeExactly(r, "Anisotropic Area Correction=", "Error reading anisotropic area correction!\n", areaFactor);
        anisotropicCorrection = areaFactor != 1;
    }
}

bool ThermalResistance::equals(const RegionAttribute& other) const
{
    if (!sameMembers(*this, other, &ThermalResistance::value, &ThermalResistance::thickness,
                     &ThermalResistance::resistanceType))
        return false;
    const auto& resistance = static_cast<const ThermalResistance&>(other);
    if (hasSecondaryValue() && resistance.hasSecondaryValue() && secondaryValue != resistance.secondaryValue)
        return false;
    return RegionAttribute::equals(other);
}

} // namespace Ventrix
