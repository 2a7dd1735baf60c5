#include "CFDGenerator/CaseBuilder.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"

namespace CFDGenerator {

using namespace Ventrix;

CompositeRegion& CaseBuilder::addTwoResistorBody(const Label& label, const Box& box, const Obstruction& body,
                                                 const TwoResistorBody& resistors)
{
    // The junction is one temperature: across the body it resists a thousandth of what the lesser resistor does.
    const int axis = axisOf(resistors.caseSide);
    const double longest = std::max({box.width(0), box.width(1), box.width(2)});
    SolidMaterial junction = body.material.value_or(SolidMaterial());
    junction.axisConductivities.reset();
    junction.conductivity =
        1000 * longest * longest / (box.volume() * std::min(resistors.junctionToCase, resistors.junctionToBoard));

    CompositeRegion& object = addComposite(label, [&] {
        VolumeRegion& volume = addVolume("Junction", cutter_.cellsIn(box));
        markBody(volume.cells, false);
        volume.attach(material(junction));
        attach<Heat>(volume).value = static_cast<float>(body.heat);

        const auto addResistor = [&](const char* name, Side side, double resistance) {
            FaceRegion& surface = addSurface(name, cutter_.facesOn(outside(box, side)), true);
            attach<ThermalResistance>(surface).value =
                static_cast<float>(resistance * areaOf(surface) + body.contactResistance);
        };
        addResistor("Case", resistors.caseSide, resistors.junctionToCase);
        addResistor("Board", opposite(resistors.caseSide), resistors.junctionToBoard);

        std::vector<FaceSide> sides;
        for (const Side side : allSides)
            if (axisOf(side) != axis)
                std::ranges::copy(cutter_.facesOn(outside(box, side)), std::back_inserter(sides));
        if (!sides.empty())
            attach<ThermalResistance>(addSurface("Sides", sides, true)).value =
                static_cast<float>(Partition().thermalResistance);
    });
    auto& model = attributes().emplace<TwoResistor>();
    model.junctionRegionIndex = 0;
    model.caseRegionIndex = 1;
    model.boardRegionIndex = 2;
    object.attach(model);
    return object;
}

} // namespace CFDGenerator
