#include "Ventrix/Decomposition/DecompositionSettings.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Strings.h"
#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

namespace {

template <class T>
void requiredLine(Record r, std::string_view key, std::string_view error, T& value)
{
    r.require(r.optionalScanned(key, error, value), error);
}

// Read line by line, as the rest of the settings are, where reading whitespace-separated items would carry a block
// that lacks a line on into the first words of the next block and fail there, far from the line that is missing.
void describeStructured(Record r, DecompositionSettings& s)
{
    if (s.direction == DecompositionSettings::balancedLoad)
        requiredLine(r, "Area to Load-Balance Weighting=",
                     "StructuredPartitioner: Error reading Domain Decomposition Area to Load-Balance Weighting!\n",
                     s.loadBalanceWeighting);
    requiredLine(r, "Domains=", "StructuredPartitioner: Error reading number of domains!\n", s.domains);
    requiredLine(r, "Partitioning=", "StructuredPartitioner: Error reading Domain Decomposition Partitioning!\n",
                 s.partitioning);
    const auto [x, y, z] = s.partitioning;
    r.require(static_cast<double>(x) * y * z == s.domains, "StructuredPartitioner: Error partitioning domain!\n");
}

void describeUnstructured(const SettingsText& text, DecompositionSettings& s)
{
    text.value("Domains=", "Unstructured Partitioner: Error reading number of domains!\n", s.domains);
    text.record().heading("Partitioning= Unstructured");
    text.flag("Use Edge Weighted Partitioning", s.useEdgeWeightedPartitioning, "Use Edge");
    text.flag("Use Coarse Graph For Partitioning", s.useCoarseGraphForPartitioning, "Use Coarse");
    text.flag("Extend Communication Buffers", s.extendCommunicationBuffers, "Extend");
}

bool blockComesNext(std::istream& in)
{
    const std::string line = CustomStreams::peekLine(in);
    std::string_view words = line;
    return Utilities::takeWord(words) == "Domain";
}

} // namespace

std::string DecompositionSettings::description() const
{
    if (type != DecompositionType::Structured)
        return type ? "Unstructured" : "None";
    const auto [x, y, z] = partitioning;
    return '(' + std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(z) + ')';
}

void DecompositionSettings::describe(const SettingsText& text)
{
    const Record& r = text.record();
    if (text.reading() ? !blockComesNext(r.in()) : !type)
        return;
    if (text.reading())
        *this = {};

    r.title("Domain Decomposition");
    bool structured = type != DecompositionType::Unstructured;
    r.optionalKeyed("Type=", "domain decomposition type", WordFlag{structured, "Structured", "Unstructured"});
    type = structured ? DecompositionType::Structured : DecompositionType::Unstructured;
    requiredLine(r, "Direction=", "Error reading Domain Decomposition Direction!\n", direction);
    if (structured)
        describeStructured(r, *this);
    else
        describeUnstructured(text, *this);
}

} // namespace Ventrix
