#include "Ventrix/FlowNetwork/NetworkHistory.h"

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/Streams/ElementText.h"
#include "Foundation/Streams/FileStreams.h"

#include <fmt/format.h>

#include <algorithm>

namespace Ventrix {

using CFDProgress::invalidValue;
using StreamUtilities::ElementReader;
using StreamUtilities::ElementWriter;

namespace {

constexpr std::size_t fileVersion = 8;
constexpr std::size_t firstVersionWithResiduals = 7;
constexpr std::size_t mostNetworks = 1000000;

bool hasCurrentVersion(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    std::size_t version = 0;
    try {
        return file && ElementReader(file).optionalValue("Version", version) && version == fileVersion;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void writeRecord(ElementWriter& out, const StepRecord& record)
{
    out.value("StepInfo", record.step.projectStep, record.step.timeStep, record.step.time);
    out.value("MaxIteration", record.history.maxIteration);
    out.value("NumberOfVariables", record.history.lists.size());
    for (const auto& [name, list] : record.history.lists) {
        out.value("Variable", name);
        out.value("NumberOfIterations", list.size());
        if (list.empty())
            continue;
        const StreamUtilities::ScopedKeyWriter element(out.stream(), "History");
        for (const auto& [iteration, change, residual] : list)
            out.stream() << fmt::format("{},{:.7e},{:.7e} ", iteration, change, residual);
        out.stream() << '\n';
    }
}

void readList(ElementReader& in, std::size_t version, StepHistory& history)
{
    std::string name;
    in.value("Variable", name);
    const std::size_t count = in.count("NumberOfIterations");
    if (count == 0)
        return history.addIteration(name, {0, invalidValue, invalidValue});

    const StreamUtilities::ScopedKeyReader element(in.stream(), "History");
    for (std::size_t i = 0; i < count; ++i) {
        IterationValues values;
        char separator = 0;
        in.stream() >> values.iteration >> separator >> values.change;
        if (version >= firstVersionWithResiduals)
            in.stream() >> separator >> values.residual;
        if (!in.stream())
            CustomStreams::throwReadError("History");
        history.addIteration(name, values);
    }
}

} // namespace

StepHistory::StepHistory(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        lists[name];
}

void StepHistory::addIteration(const std::string& name, const IterationValues& values)
{
    maxIteration = std::max(maxIteration, values.iteration);
    lists[name].push_back(values);
}

std::vector<double> StepHistory::valuesAt(std::int64_t iteration, bool residuals) const
{
    std::vector<double> values;
    for (const auto& [name, list] : lists) {
        auto entry = std::ranges::find(list, iteration, &IterationValues::iteration);
        if (iteration == maxIteration && entry != list.begin())
            entry = list.end() - 1;
        values.push_back(entry == list.end() ? invalidValue : residuals ? entry->residual : entry->change);
    }
    return values;
}

bool NetworkConvergenceHistory::write(const std::string& path) const
{
    // Only a file that this history has read or written is added to: one left by an earlier run that this one
    // does not continue (a restart clears the history) is replaced, not grown with records of another run. One that
    // does not begin with its version is replaced too, in place of failing the write: nothing but this history
    // writes the file, so what stands there in another form holds nothing that the run still needs.
    const bool append = written_.countIn(path) > 0 && hasCurrentVersion(path);
    FileSystem::Kvofstream file(path, append ? std::ios::app : std::ios::out);
    if (!file)
        return false;
    ElementWriter out(file);
    if (!append)
        out.value("Version", fileVersion);
    for (std::size_t i = append ? written_.count : 0; i < entries().size(); ++i)
        out.group("ProjectStep", [&] { writeRecord(out, entries()[i]); });
    const bool written = file.close();
    written_ = {path, written ? entries().size() : 0};
    return written;
}

bool NetworkConvergenceHistory::read(const std::string& path)
{
    *this = {};
    FileSystem::Kvifstream file(path);
    if (!file)
        return false;
    ElementReader in(file);
    std::size_t version = 0;
    std::size_t unused = 0;
    in.value("Version", version);
    if (version < fileVersion)
        in.value("NumberOfProjectSteps", unused);

    while (in.nextIs("ProjectStep")) {
        StepRecord record{{}, StepHistory()};
        in.group("ProjectStep", [&] {
            in.value("StepInfo", record.step.projectStep, record.step.timeStep, record.step.time);
            in.value("MaxIteration", unused);
            const std::size_t count = in.count("NumberOfVariables");
            // So many networks is taken as damage like any other: the steps before it stay, and the file is
            // written whole again in place of being added to after a step that was not read.
            if (count > mostNetworks)
                CustomStreams::throwReadError("NumberOfVariables");
            for (std::size_t i = 0; i < count; ++i)
                readList(in, version, record.history);
        });
        append(std::move(record));
    }
    // Not reached after a damaged record, so that the next write replaces the file.
    written_ = {path, entries().size()};
    return true;
}

} // namespace Ventrix
