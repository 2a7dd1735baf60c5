#include "Ventrix/Settings/BuildInfo.h"

#include "Foundation/BuildBanner.h"
#include "Ventrix/Settings/ProjectSettings.h"

#include <fmt/format.h>

namespace Ventrix {

std::string buildInfoText(const ProjectSettings& settings)
{
    return fmt::format("Product type:  {}\nSolution type: {}\nBuild ID: {}\n\n", productTypeName(settings.productType),
                       solutionTypeName(settings.solutionType), versionStatement());
}

} // namespace Ventrix
