#include "HPCServices/SolveSettings.h"

#include "EntityModel/EntityFetcher.h"
#include "Foundation/Text/NamedValues.h"

using CFDGenerator::ProjectFileFormat;
using Ventrix::SolutionType;

namespace CFDSolveJob {
namespace {

using Utilities::Named;

// The first name of a value is the one written, and the first value stands for an unknown name.
constexpr Named<StoredDataType> storedDataNames[] = {{StoredDataType::Unknown, "Unknown"},
                                                     {StoredDataType::Calculated, "Calculated"},
                                                     {StoredDataType::Calculated, "CalculatedValuesOnly"},
                                                     {StoredDataType::CompressedOutput, "CompressedOutput"},
                                                     {StoredDataType::CompressedOutput, "Truncated"},
                                                     {StoredDataType::CompressedOutput, "TruncatedSolutionData"},
                                                     {StoredDataType::Full, "Full"}};

constexpr Named<ProjectFileFormat> formatNames[] = {{ProjectFileFormat::ProjectDefined, "PROJECTDEFINED"},
                                                    {ProjectFileFormat::Binary, "BINARY"},
                                                    {ProjectFileFormat::Text, "TEXT"}};

template <class Value, std::size_t size>
Value valueOf(const Named<Value> (&names)[size], std::string_view name)
{
    return Utilities::valueNamed(names, name, names[0].value);
}

template <class Value, std::size_t size>
std::string nameOf(const Named<Value> (&names)[size], Value value)
{
    return std::string(Utilities::nameOf(names, value, ""));
}

} // namespace

StoredDataType parseStoredDataType(std::string_view text)
{
    return valueOf(storedDataNames, text);
}

std::string storedDataTypeToString(StoredDataType type)
{
    return nameOf(storedDataNames, type);
}

ProjectFileFormat parseProjectFileFormat(std::string_view text)
{
    return valueOf(formatNames, text);
}

std::string projectFileFormatToString(ProjectFileFormat format)
{
    return nameOf(formatNames, format);
}

SolutionType parseSolutionType(std::string_view text)
{
    if (text == "FlowNetwork")
        return SolutionType::FlowNetwork;
    const SolutionType type = Ventrix::solutionTypeFromName(text);
    return type == SolutionType::Undefined ? SolutionType::Standard : type;
}

} // namespace CFDSolveJob

bool HPCServices::isSupportedSolutionType(EntityModel::ProjectFlags application, SolutionType type)
{
    using enum EntityModel::ProjectFlags;
    const bool isRoom = application == Room || application == ReducedRoom;
    if (!isRoom && application != Cabinet && application != Equipment)
        return false;

    switch (type) {
    case SolutionType::Standard:
    case SolutionType::ZoomIn:
    case SolutionType::FlowNetwork: return true;
    case SolutionType::UnderFloor:
    case SolutionType::CoolingFailure:
    case SolutionType::Lite: return isRoom;
    default: return false;
    }
}
