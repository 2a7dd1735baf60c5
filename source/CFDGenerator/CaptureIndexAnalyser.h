#pragma once

#include "CFDGenerator/Translator.h"

namespace Tools {
class ToolProgress;
}
namespace Ventrix {
class Project;
}

namespace CFDGenerator {

/// Whether the model has aisles, and their indices switched on.
bool wantsCaptureIndices(const Part& model);

/// Describes the model's aisles in the store of a project that is open for post-processing, has the solver trace their
/// air, and gives the racks their indices. `progress` may be null.
void calculateCaptureIndices(Ventrix::Project& solved, const Part& model, Tools::ToolProgress* progress);

} // namespace CFDGenerator
