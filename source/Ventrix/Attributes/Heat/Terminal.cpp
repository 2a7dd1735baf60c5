#include "Ventrix/Attributes/Heat/Terminal.h"

namespace Ventrix {

Terminal::Terminal() : RegionAttribute(listType, "Terminal") {}

void Terminal::describeSettings(Record r)
{
    r.name(name, "Error reading Terminal object name!\n");
    r.named("AreaCorrectionFactor=", "Terminal area correction factor", areaCorrectionFactor);
    r.since(2).named("IncludeHeatConduction=", "Terminal conduction heat flux flag", zeroOrOne(includeHeatConduction));
    r.named("FreeStreamTemperatureOption=", "Terminal free stream temperature option", freeStreamTemperatureOption);
    if (freeStreamTemperatureOption == FreeStream::GivenValue) {
        r.named("LocalFreeStreamTemperature=", "Terminal local free stream temperature", localFreeStreamTemperature);
    } else if (freeStreamTemperatureOption == FreeStream::AtDistance) {
        r.named("DistanceFromSurface=", "Terminal free stream temperature distance", distanceFromSurface);
    } else if (freeStreamTemperatureOption == FreeStream::AtPoint) {
        r.named("XLocation=", "Terminal free stream temperature X location", freeStreamLocation[0]);
        r.named("YLocation=", "Terminal free stream temperature Y location", freeStreamLocation[1]);
        r.named("ZLocation=", "Terminal free stream temperature Z location", freeStreamLocation[2]);
    }
}

bool Terminal::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Terminal::includeHeatConduction, &Terminal::areaCorrectionFactor,
                       &Terminal::freeStreamTemperatureOption, &Terminal::localFreeStreamTemperature,
                       &Terminal::distanceFromSurface, &Terminal::freeStreamLocation) &&
           RegionAttribute::equals(other);
}

} // namespace Ventrix
