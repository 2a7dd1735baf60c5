#pragma once

#include <span>
#include <string>

namespace Ventrix {

class ComputationalGrid;
class Region;
class Variable;

// Both cover what this process holds.

/// Where each variable has its extremes, and what the others hold there.
std::string variableInfo(std::span<Variable* const> variables, const ComputationalGrid& grid);
/// The numbers of cells and faces, and the lists of the boundary cells and of the dummy cells.
std::string meshInfo(const ComputationalGrid& grid, std::span<Region* const> regions);

} // namespace Ventrix
