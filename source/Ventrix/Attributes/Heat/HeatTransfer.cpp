#include "Ventrix/Attributes/Heat/HeatTransfer.h"

namespace Ventrix {

HeatTransfer::HeatTransfer() : RegionAttribute(listType, "HeatTransfer") {}

void HeatTransfer::describeSettings(Record r)
{
    r.name(name, "Error reading HeatTransfer object name!\n");
    r.scanned("FluidHeatTransferOption=", "Error reading fluid HeatTransfer transfer coefficient!\n", fluidOption);
    if (hasFluidCoefficient())
        r.scanned("FluidHeatTransferCoefficient=", "Error reading fluid heat transfer coefficient value!\n",
                  fluidCoefficient);
    r.scanned("SolidHeatTransferOption=", "Error reading solid heat transfer coefficient!\n", solidOption);
    if (hasSolidCoefficient())
        r.scanned("SolidHeatTransferCoefficient=", "Error reading solid heat transfer coefficient value!\n",
                  solidCoefficient);
}

bool HeatTransfer::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &HeatTransfer::fluidOption, &HeatTransfer::fluidCoefficient,
                       &HeatTransfer::solidOption, &HeatTransfer::solidCoefficient) &&
           RegionAttribute::equals(other);
}

} // namespace Ventrix
