#include "Ventrix/Variables/VariableStore.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <numeric>
#include <ostream>

namespace Ventrix {
namespace {

/// The number after the "=" of the next line; 0 when there is none.
float readSummaryValue(std::istream& in)
{
    const std::string line = CustomStreams::readLine(in);
    return Utilities::parseLeadingNumber<float>(line.substr(line.find('=') + 1)).value_or(0.0f);
}

/// The variable that the next entry of a summary belongs to; none when the summary has ended. Reads nothing away.
std::optional<std::string> nextSummaryEntry(std::istream& in)
{
    const CustomStreams::StreamMark start(in);
    std::string heading = CustomStreams::readLine(in);
    const std::string firstValue = CustomStreams::readLine(in);
    start.rewind();
    if (!heading.ends_with(':') || firstValue.find("Overall min value=") == firstValue.npos)
        return {};
    heading.pop_back();
    return heading;
}

} // namespace

VariableStore::VariableStore(std::string storeName, FieldFileKind file)
    : name(std::move(storeName)), fieldFile(std::move(file))
{
}

VariableStore::~VariableStore() = default;

// ---- Auxiliary containers

bool VariableStore::isAuxiliary(const Variable* variable) const
{
    return std::ranges::any_of(auxiliaryContainers, [=](const AuxiliaryContainer& container) {
        return std::ranges::count(container.variables, variable) > 0;
    });
}

void VariableStore::addAuxiliaryContainer(std::vector<Variable*> members, FieldFileKind file)
{
    if (!members.empty() && std::ranges::none_of(members, [&](const Variable* member) { return isAuxiliary(member); }))
        auxiliaryContainers.push_back({std::move(members), std::move(file)});
}

void VariableStore::addAuxiliaryVariable(Variable* variable, FieldFileKind file)
{
    if (variable)
        addAuxiliaryContainer({variable}, std::move(file));
}

void VariableStore::removeAuxiliaryVariable(const Variable* variable)
{
    for (AuxiliaryContainer& container : auxiliaryContainers)
        std::erase(container.variables, variable);
    std::erase_if(auxiliaryContainers, [](const AuxiliaryContainer& container) { return container.variables.empty(); });
}

std::vector<Variable*> VariableStore::mainAndAuxiliaryVariables() const
{
    std::vector<Variable*> all = variables;
    for (const AuxiliaryContainer& container : auxiliaryContainers)
        all.insert(all.end(), container.variables.begin(), container.variables.end());
    return all;
}

// ---- What is still to be read

bool VariableStore::anyNeedsReading(std::span<Variable* const> list, const NameSet* names, int step) const
{
    const int record = step >= 0 && !storesStepFields() ? steadyStep : stepToRead(step);
    return std::ranges::any_of(list, [&](Variable* v) { return isListed(names, v->name) && v->needsReading(record); });
}

bool VariableStore::needsFieldRead(const NameSet* names, int step)
{
    return anyNeedsReading(variables, names, step);
}

bool VariableStore::needsRead(const NameSet* names, int step, VariableReadType type)
{
    if ((!names || type != VariableReadType::Errors) && anyNeedsReading(mainAndAuxiliaryVariables(), names, step))
        return true;
    if (!names || type == VariableReadType::Fields || errorFieldFile.extension.empty())
        return false;

    bool missing = false;
    for (Variable* variable : variables)
        if (names->contains(variable->name)) {
            variable->errorFieldLoaded &= !variable->errorField.empty();
            missing |= !variable->errorFieldLoaded;
        }
    return missing;
}

void VariableStore::setNamesRead(const NameSet* names)
{
    namesRead = names ? std::optional(*names) : std::nullopt;
}

std::uint64_t VariableStore::estimateFieldBytes(std::uint64_t cells, int steps, bool countOnce) const
{
    const auto bytesOfOneArray = [&](const FieldFileKind& file) {
        const bool everyStep = steps > 1 && storesStepFields() && file.perStep && !file.extension.empty();
        return cells * (compressedFields ? 1 : sizeof(float)) * (everyStep ? steps : 1);
    };
    std::uint64_t bytes = 0;
    for (const Variable* variable : variables)
        bytes += bytesOfOneArray(fieldFile) * (variable->isMomentumField() && !countOnce ? 2 : 1);
    for (const AuxiliaryContainer& container : auxiliaryContainers)
        bytes += bytesOfOneArray(container.file);
    return bytes;
}

std::vector<std::string> VariableStore::readVariableNames(std::istream& in)
{
    std::vector<std::string> names;
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);)
        if (line.size() >= 3 && line.starts_with("  ") && line[2] != ' ')
            names.push_back(line.substr(2));
    return names;
}

// ---- Statistics

void VariableStore::computeMinMax()
{
    for (Variable* variable : mainAndAuxiliaryVariables())
        variable->updateFieldStatistics(false);
}

void VariableStore::updateSummary()
{
    for (Variable* v : mainAndAuxiliaryVariables()) {
        if (!v->hasField())
            continue;
        v->updateFieldStatistics(true);
        v->overallMinValue = std::min(v->overallMinValue, v->minValue);
        v->overallMaxValue = std::max(v->overallMaxValue, v->maxValue);
        if (const std::vector<float>& means = v->meanHistory; !means.empty())
            v->overallMeanValue = static_cast<float>(std::accumulate(means.begin(), means.end(), 0.0) / means.size());
    }
}

void VariableStore::writeSummary(std::ostream& out) const
{
    const auto oldPrecision = out.precision(12);
    out << "Number of " << name << " variables=" << variables.size() + auxiliaryContainers.size() << '\n';
    for (const Variable* v : mainAndAuxiliaryVariables())
        if (v->hasField())
            out << v->name << ":\n"
                << "    Overall min value=" << v->overallMinValue << '\n'
                << "    Overall max value=" << v->overallMaxValue << '\n'
                << "    Overall mean value=" << v->overallMeanValue << '\n';
    out.precision(oldPrecision);
}

bool VariableStore::readSummary(std::istream& in, int version)
{
    const float count = readSummaryValue(in);
    if (!in || count != static_cast<float>(variables.size() + auxiliaryContainers.size()))
        return false;
    // The writer leaves out a variable that has no field. Were the reader to stop at the first entry that is not the
    // next variable's, the summary of a store with one empty variable could never be read back; so such a variable is
    // passed over, and only an entry that belongs to none of them fails the read.
    for (Variable* v : mainAndAuxiliaryVariables()) {
        if (nextSummaryEntry(in) != v->name)
            continue; // it had no field when the summary was written
        CustomStreams::readLine(in);
        v->overallMinValue = readSummaryValue(in);
        v->overallMaxValue = readSummaryValue(in);
        v->overallMeanValue = version >= 2 ? readSummaryValue(in) : 0.0f;
        if (!in)
            return false;
    }
    return !nextSummaryEntry(in); // an entry that is left belongs to none of the variables
}

// ---- Comparison

CompareResult VariableStore::compareFields(const VariableStore& other) const
{
    if (variables.size() != other.variables.size())
        return {false, name + ": Differing number of variables!"};
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (variables[i]->differs(*other.variables[i]))
            return {false, (name == "Variable Control" ? "" : name + ": ") + "Variables have changed"};

    if (auxiliaryContainers.size() != other.auxiliaryContainers.size())
        return {false, name + ": Differing number of auxiliary variables containers!"};
    for (std::size_t k = 0; k < auxiliaryContainers.size(); ++k) {
        const auto &own = auxiliaryContainers[k].variables, &theirs = other.auxiliaryContainers[k].variables;
        if (own.size() != theirs.size())
            return {false, name + ":Differing number of auxiliary variables!"};
        for (std::size_t i = 0; i < own.size(); ++i)
            if (own[i]->differs(*theirs[i]))
                return {false, own[i]->name + " fields not equal!"};
    }
    return {};
}

void VariableStore::Comparison::add(const Variable& own, const Variable& theirs, std::string_view prefix,
                                    float difference)
{
    result.message += prefix;
    result.ok &= own.compareWithinTolerance(theirs, tolerance, difference, result.message, withLocation);
    if (std::abs(difference) > maxDifference)
        maxDifference = difference;
}

CompareResult VariableStore::compareFieldsWithinTolerance(const VariableStore& other, float tolerance,
                                                          float& maxDifference, const NameSet& excludedNames,
                                                          bool withLocation, std::string_view suffix) const
{
    if (variables.size() != other.variables.size())
        return {false, name + ": Differing number of variables!"};

    Comparison comparison{tolerance, withLocation, maxDifference, {}};
    CompareResult& result = comparison.result;
    result.message = name + std::string(suffix) + ": One or more variable(s) outside tolerance\n";
    const auto compareLists = [&](const auto& own, const auto& theirs, std::string_view indent) {
        for (std::size_t i = 0; i < own.size(); ++i)
            if (!excludedNames.contains(own[i]->name))
                comparison.add(*own[i], *theirs[i], indent, -1.0f);
    };

    compareLists(variables, other.variables, "      ");
    if (auxiliaryContainers.size() != other.auxiliaryContainers.size())
        return {false, result.message + "Differing number of auxiliary variables containers!\n"};
    for (std::size_t k = 0; k < auxiliaryContainers.size(); ++k) {
        const auto &own = auxiliaryContainers[k].variables, &theirs = other.auxiliaryContainers[k].variables;
        if (own.size() == theirs.size())
            compareLists(own, theirs, "    ");
        else
            result = {false, result.message + "Differing number of auxiliary variables!\n"};
    }
    return result;
}

} // namespace Ventrix
