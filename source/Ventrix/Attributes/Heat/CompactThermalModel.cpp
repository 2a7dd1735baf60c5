#include "Ventrix/Attributes/Heat/CompactThermalModel.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/RecordLines.h"

#include <stdexcept>

namespace Ventrix {

std::unique_ptr<CompactThermalModel> CompactThermalModel::createForBlock(std::istream& in, int /*version*/)
{
    const CustomStreams::StreamMark start(in);
    const std::string line = CustomStreams::readLine(in);
    start.rewind();
    if (line == "  TwoResistor")
        return std::make_unique<TwoResistor>();
    if (line == "  GenericResistor")
        return std::make_unique<GenericResistor>();
    if (line == "  CompactHeatSink")
        return std::make_unique<CompactHeatSink>();
    throw std::runtime_error("Failed to read compact thermal model attribute! Unknown compact thermal model!\n");
}

bool TwoResistor::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &TwoResistor::caseRegionIndex, &TwoResistor::junctionRegionIndex) &&
           RegionAttribute::equals(other);
}

void TwoResistor::describeSettings(Record r)
{
    r.name(name, "Error reading TwoResistor attribute name!\n");
    r.scanned("JunctionRegionIndex=", "Error reading junction region index!\n", junctionRegionIndex);
    r.scanned("CaseRegionIndex=", "Error reading case region index!\n", caseRegionIndex);
    r.since(2).scanned("BoardRegionIndex=", "Error reading board region index!\n", boardRegionIndex);
}

void TwoResistor::describeState(Record record)
{
    const Record r = record.since(2);
    r.title(name);
    r.scanned("CaseTemperature=", "Error reading case temperature!\n", caseTemperature);
    r.scanned("JunctionTemperature=", "Error reading junction temperature!\n", junctionTemperature);
    r.scanned("BoardTemperature=", "Error reading board temperature!\n", boardTemperature);
}

bool CompactHeatSink::equals(const RegionAttribute& other) const
{
    using S = CompactHeatSink;
    return sameMembers(*this, other, &S::heatExchangeCoefficient, &S::baseTemperature, &S::solidRegionIndex,
                       &S::porousRegionIndex, &S::heatExchangeCoefficientCurve) &&
           RegionAttribute::equals(other);
}

void CompactHeatSink::describeSettings(Record r)
{
    describeNameWords(r, name, "compact heat sink attribute name!");
    r.keyed("HeatExchangeCoefficient=", "compact heat sink heat exchange coefficient!", heatExchangeCoefficient);
    r.keyed("SolidRegionIndex=", "compact heat sink heat solid region index!", solidRegionIndex);
    r.keyed("PorousRegionIndex=", "compact heat sink heat porous region index!", porousRegionIndex);
    r.keyed("DissipatedHeat=", "compact heat sink heat dissipated heat!", dissipatedHeat);
    r.keyed("HeatExchangeCoefficientCurve=", "compact heat sink heat exchange coefficient curve!",
            heatExchangeCoefficientCurve);
}

void CompactHeatSink::describeState(Record r)
{
    r.title(name);
    r.indented(2).keyed("DissipatedHeat=", "compact heat sink dissipated heat!", dissipatedHeat);
}

} // namespace Ventrix
