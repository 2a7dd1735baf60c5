#include "Ventrix/LinearSolvers/ConvectionScheme.h"

#include <utility>

namespace Ventrix {

std::optional<ConvectionScheme> createConvectionScheme(std::string_view name)
{
    using enum ConvectionScheme::Kind;
    constexpr std::pair<std::string_view, ConvectionScheme::Kind> schemes[] = {
        {"CDS", CDS},     {"SOU", SOU},     {"QUICK", QUICK}, {"MINMOD", MINMOD},
        {"MUSCL", MUSCL}, {"OSHER", OSHER}, {"SBEE", SBEE},   {"SMART", SMART}};
    for (const auto& [schemeName, kind] : schemes)
        if (name == schemeName)
            return ConvectionScheme(kind);
    return std::nullopt;
}

} // namespace Ventrix
