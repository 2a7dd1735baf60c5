#pragma once

namespace FNSolver {

class ResistanceNetwork;

/// Finds the temperature of every node that is not fixed, by mixing what flows into it. A node in still fluid has no
/// value, nor has any in a connected part without a fixed temperature and without heat. Otherwise flow that comes from
/// no fixed temperature, or heat without flow, is marked and throws NoConvectionError.
void solveConvection(ResistanceNetwork& network);

} // namespace FNSolver
