#pragma once

#include "Rovarozez/Commands/SolvedField.h"
#include "Ventrix/Analysis/StreamLineTracer.h"

#include <string>
#include <vector>

namespace Geometry {
class Part;
}

namespace CommandProcessor {

/// The centres of a U by V split of the largest face of the part's bound: in the plane of a sheet, or just outside the
/// high one of the two largest faces of a solid.
std::vector<Geometry::Vec3> seedPoints(const Geometry::Part& part, int pointsU, int pointsV);

/// One traced line.
struct TracedLine {
    Ventrix::StreamLineType type;
    std::vector<Ventrix::StreamLinePoint> points;
};

/// "Forwards", "Reversed" or "Both" (a forward and then a backward line from each seed). Steps are a quarter of the
/// smallest cell. Throws std::runtime_error, naming the seed, when a line cannot start there.
std::vector<TracedLine> traceLines(const SolvedField& field, const std::vector<Geometry::Vec3>& seeds,
                                   const std::string& direction, double lifeSpan);

} // namespace CommandProcessor
