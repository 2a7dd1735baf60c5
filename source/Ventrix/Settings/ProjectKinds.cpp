#include "Ventrix/Settings/ProjectKinds.h"

#include "Foundation/Text/NamedValues.h"

namespace Ventrix {
namespace {

// The first name of a value is the one written.
constexpr Utilities::Named<ProductType> productNames[] = {
    {ProductType::Room, "Room"},       {ProductType::Room, "Room Project"},
    {ProductType::Cabinet, "Cabinet"}, {ProductType::Cabinet, "Cabinet Project"},
    {ProductType::KQ, "KQ"},           {ProductType::KQ, "Quorvane Solver Project"}};

constexpr Utilities::Named<SolutionType> solutionNames[] = {{SolutionType::Standard, "Standard"},
                                                            {SolutionType::UnderFloor, "UnderFloor"},
                                                            {SolutionType::ZoomIn, "ZoomIn"},
                                                            {SolutionType::CoolingFailure, "CoolingFailure"},
                                                            {SolutionType::Lite, "Lite"}};

} // namespace

std::string_view productTypeName(ProductType type)
{
    return Utilities::nameOf(productNames, type, "Undefined");
}

ProductType productTypeFromName(std::string_view name)
{
    return Utilities::valueNamed(productNames, name, ProductType::Undefined);
}

std::string_view solutionTypeName(SolutionType type)
{
    return Utilities::nameOf(solutionNames, type, "Undefined");
}

SolutionType solutionTypeFromName(std::string_view name)
{
    return Utilities::valueNamed(solutionNames, name, SolutionType::Undefined);
}

} // namespace Ventrix
