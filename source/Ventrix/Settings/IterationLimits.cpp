#include "Ventrix/Settings/IterationLimits.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void IterationLimits::describe(const SettingsText& text, std::string_view owner)
{
    const auto error = [&](const char* item) { return "Error reading " + std::string(owner) + ' ' + item + "!\n"; };
    if (!text.optionalValue("Termination Criterion=", error("termination criterion"), terminationCriterion))
        return;
    text.value("Maximum Number Of Iterations=", error("number of iterations"), maxIterations);
    text.value("Inner Iteration Termination Criterion=", error("inner iteration termination criterion"),
               innerTerminationCriterion);
    text.value("Maximum Number Of Inner Iterations=", error("number of inner iterations"), maxInnerIterations);
}

} // namespace Ventrix
