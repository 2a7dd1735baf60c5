#pragma once

#include "CFDGenerator/GenerationOptions.h"

namespace EntityModel {
class Entity;
}
namespace Ventrix {
class Project;
enum class GridKind;
} // namespace Ventrix

// The parts of a `GenerationRecord`.
namespace CFDGenerator {

struct GridLayout;

/// Of the user's values, the files that they name, the grid rules, the options and the program's version. Results and
/// hidden or derived values do not count.
std::uint64_t modelFingerprint(const EntityModel::Entity& root, const GenerationOptions& options);
std::uint64_t gridFingerprint(const GridLayout& layout, Ventrix::GridKind kind);
/// Two cases that agree in this can read each other's fields.
std::uint64_t structureFingerprint(const Ventrix::Project& project);
std::uint64_t attributesFingerprint(const Ventrix::Project& project);

} // namespace CFDGenerator
