#include "Ventrix/Settings/ProjectKinds.h"

#include <algorithm>
#include <utility>

namespace Ventrix {
namespace {

// The first name of a value is the one written.
constexpr std::pair<ProductType, std::string_view> productNames[] = {
    {ProductType::Room, "Room"},       {ProductType::Room, "Room Project"},
    {ProductType::Cabinet, "Cabinet"}, {ProductType::Cabinet, "Cabinet Project"},
    {ProductType::KQ, "KQ"},           {ProductType::KQ, "Quorvane Solver Project"}};

constexpr std::pair<SolutionType, std::string_view> solutionNames[] = {{SolutionType::Standard, "Standard"},
                                                                       {SolutionType::UnderFloor, "UnderFloor"},
                                                                       {SolutionType::ZoomIn, "ZoomIn"},
                                                                       {SolutionType::CoolingFailure, "CoolingFailure"},
                                                                       {SolutionType::Lite, "Lite"}};

template <class Kind, std::size_t size>
std::string_view nameOf(const std::pair<Kind, std::string_view> (&names)[size], Kind kind)
{
    const auto entry = std::ranges::find(names, kind, &std::pair<Kind, std::string_view>::first);
    return entry == std::end(names) ? "Undefined" : entry->second;
}

template <class Kind, std::size_t size>
Kind kindOf(const std::pair<Kind, std::string_view> (&names)[size], std::string_view name)
{
    const auto entry = std::ranges::find(names, name, &std::pair<Kind, std::string_view>::second);
    return entry == std::end(names) ? Kind::Undefined : entry->first;
}

} // namespace

std::string_view productTypeName(ProductType type)
{
    return nameOf(productNames, type);
}

ProductType productTypeFromName(std::string_view name)
{
    return kindOf(productNames, name);
}

std::string_view solutionTypeName(SolutionType type)
{
    return nameOf(solutionNames, type);
}

SolutionType solutionTypeFromName(std::string_view name)
{
    return kindOf(solutionNames, name);
}

} // namespace Ventrix
