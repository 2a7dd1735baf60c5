#include "CFDGenerator/Power.h"

namespace CFDGenerator {

using namespace EntityModel;

std::optional<Schedule> ownPower(const Entity& entity)
{
    if (entity.is(IT_Equipment_t)) {
        auto power = readSchedule(entity, Name_Plate_Power_t, Power_Schedule_t);
        if (power) {
            const double utilisation = entity.number(Power_Utilisation_t);
            power->value *= utilisation;
            for (CurvePoint& point : power->curve)
                point.y *= utilisation;
        }
        return power && power->value == 0 ? Schedule{0} : power;
    }
    if (entity.is(Component_t) && entity.choice(Modelling_Level_t) == Detailed_t)
        return std::nullopt; // its solids have the heat
    for (const TypeRef power : {Black_Box_Cabinet_Power_t, Thermal_Design_Power_t, Heat_Dissipated_t})
        if (entity.findAttribute(power) && entity.findAttribute(Power_Schedule_t))
            return readSchedule(entity, power, Power_Schedule_t);
    return std::nullopt;
}

} // namespace CFDGenerator
