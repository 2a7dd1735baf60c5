#pragma once

#include "CFDGenerator/Translator.h"

namespace Ventrix {
class FaceRegion;
class Region;
} // namespace Ventrix

namespace CFDGenerator {

class ResultWriter;

/// The faces through which an object gives air to the room, and those through which it takes air from it.
struct AirOpenings {
    std::vector<Ventrix::FaceRegion*> supplies;
    std::vector<Ventrix::FaceRegion*> returns;

    /// Those of a supply and return path or of a fixed flow. A floor grille is a supply. Null, and all else, has none.
    void add(const Part& part, Ventrix::Region* object);
};

/// Whether it is of a type that brings cool air or takes warm air away.
bool isCooler(const Part& part);
/// The part, and the equipment that is mounted in it.
std::vector<const Part*> withItsEquipment(const Part& part);
/// The openings of those in a solved case.
AirOpenings openingsOf(const Part& part, const ResultWriter& results);

} // namespace CFDGenerator
