#pragma once

#include "CFDGenerator/Rectangle.h"
#include "CFDGenerator/Translator.h"

#include <optional>

// Parts as the boxes and rectangles of the case builder. A part that is not of the form asked for throws
// std::runtime_error, with a text that reads on from the entity's name.
namespace CFDGenerator {

/// m. Positions that differ by less are the same.
inline constexpr double positionTolerance = 1e-7;

/// The bounds of its shape, whatever that is.
Box boundsOf(const Part& part);
bool isSheet(const Part& part);
/// Whether its shape fills its bounds.
bool isAlignedBox(const Part& part);
/// The bounds of a shape with a volume.
Box bodyOf(const Part& part);
/// Of a sheet, facing along its axis.
Rectangle sheetOf(const Part& part);
/// Where a side of the part's own frame has been turned to.
Side turnedSide(const Part& part, Side ownSide);

/// The rectangle as seen from within, when it lies on a side of the box.
std::optional<Rectangle> onSideOf(const Box& box, const Rectangle& rectangle);
/// The box, grown on every side.
Box grown(const Box& box, double margin);

/// The room, test chamber or chassis that the model solves: the first of its own of the first of those kinds it has.
const Part* solvedSpace(const Part& model);
/// Whether it has a shape, or is a point.
bool hasPlace(const Part& part);
/// Whether the solve takes the part where it lies: it has a place, and its centre lies in the space.
bool isSolvedIn(const Part& part, const Box& space);
/// Of the modelled parts, those that the solve takes in the space from beside it in the model: neither within the space
/// nor holding it, and solved in it. None while the space has no body, which the model check reports.
std::vector<const Part*> partsBeside(const std::vector<const Part*>& parts, const Part& space);

} // namespace CFDGenerator
