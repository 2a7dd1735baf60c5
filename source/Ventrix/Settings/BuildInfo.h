#pragma once

#include <string>

namespace Ventrix {

struct ProjectSettings;

/// The block at the head of a log that names the product, the kind of solution and the build.
std::string buildInfoText(const ProjectSettings& settings);

} // namespace Ventrix
