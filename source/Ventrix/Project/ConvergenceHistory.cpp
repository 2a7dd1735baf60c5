#include "Ventrix/Project/ConvergenceHistory.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace Ventrix {
namespace {

constexpr std::string_view indent = "      ";
/// A steady solve's record ends with a line of its own, the solver's verdict on the iteration: its stop waits for more
/// than the residuals (the air's balance, the settling of the temperatures), so the residuals alone would call a run
/// converged that its stop would not have ended. Readers that know no such line pass over it, as they pass over
/// every line that is not a record's start; a record without it is judged by its residuals.
constexpr std::string_view verdictLabel = "    Converged: ";

struct ResidualLine {
    std::string name;
    std::string figures;
};

struct Record {
    std::vector<ResidualLine> lines;
    std::optional<bool> converged; ///< the solver's verdict, where it gave one
};

float oneIfNaN(float value)
{
    return std::isnan(value) ? 1 : value;
}

/// The verdict on the line that follows a record's residuals, where there is one; else the stream is left before that
/// line.
std::optional<bool> readVerdict(std::istream& in)
{
    const std::istream::pos_type after = in.tellg();
    std::string line;
    if (CustomStreams::getlineWithoutCR(in, line) && line.starts_with(verdictLabel)) {
        const std::string_view word = std::string_view(line).substr(verdictLabel.size());
        if (word == "Yes" || word == "No")
            return word == "Yes";
        throw std::runtime_error("Error reading convergence record!\n");
    }
    in.clear();
    in.seekg(after);
    return std::nullopt;
}

/// Nothing when no record is left. `stamp` follows the records.
std::optional<Record> readRecord(std::istream& in, IterationStamp* stamp = nullptr)
{
    using Utilities::anyWord;
    std::string line;
    do {
        if (!CustomStreams::getlineWithoutCR(in, line))
            return std::nullopt;
        if (stamp && line.starts_with("Time Step="))
            stamp->startsTimeStep =
                Utilities::scanLine(line, anyWord, anyWord, stamp->step, anyWord, anyWord, stamp->time) == 6;
    } while (!line.starts_with("  Outer"));
    if (stamp)
        Utilities::scanLine(line, anyWord, anyWord, stamp->iteration);

    int count = 0;
    if (Utilities::scanLine(CustomStreams::readLine(in), anyWord, count) != 2)
        throw std::runtime_error("Error reading residual convergence header!\n");

    Record record;
    for (int i = 0; i < count; ++i) {
        // A record that the end of the file cuts short is damage: read as one whose missing lines are passed over, it
        // would show a run converged on the residuals it lacks.
        if (!CustomStreams::getlineWithoutCR(in, line))
            throw std::runtime_error("Error reading convergence record!\n");
        line.erase(0, indent.size());
        // Older files have no colon after the name, whose second character may be a blank.
        const std::size_t end = line.find(':') != std::string::npos ? line.rfind(':') : line.find(' ', 2);
        if (end != std::string::npos)
            record.lines.push_back({line.substr(0, end), line.substr(end + 1)});
    }
    record.converged = readVerdict(in);
    return record;
}

/// Whether the line shows its variable converged.
bool takeResiduals(const ResidualLine& line, const VariableCntrl& variables)
{
    double initial = 0, final = 0, stopLevel = 0, normaliser = 0, ratio = 0;
    if (Utilities::scanLine(line.figures, initial, final, stopLevel, normaliser, ratio) != 5)
        throw std::runtime_error("Error reading convergence record!\n");
    Variable* variable = variables.findVariable(line.name);
    if (!variable)
        return ratio < 1;
    variable->initialResidual = static_cast<float>(initial);
    variable->finalResidual = static_cast<float>(final);
    variable->residualNormaliser = static_cast<float>(normaliser);
    // The solver waits neither for a field that is only output, nor for the turbulence of a time step.
    return ratio < 1 || variable->maximumInnerIterations <= 0 || !variable->checkConvergence;
}

} // namespace

void writeConvergenceRecord(std::ostream& out, const IterationStamp& stamp, double solutionTime,
                            std::span<Variable* const> variables, std::optional<bool> converged)
{
    stamp.writeTimeStep(out);
    out << "  Outer Iteration= " << stamp.iteration << "  Solution Time= " << solutionTime << '\n';
    out << "    Residuals " << variables.size() << '\n';
    for (const Variable* variable : variables) {
        const float residual = oneIfNaN(variable->initialResidual);
        const float normaliser = oneIfNaN(variable->residualNormaliser);
        const float stopLevel = normaliser * oneIfNaN(variable->stopResidualSum);
        out << fmt::format("{}{}:  {:e} {:e} {:e} {:e} {:e} {} {}\n", indent, variable->name, residual,
                           oneIfNaN(variable->finalResidual), stopLevel, normaliser,
                           stopLevel > 0 ? residual / stopLevel : 1.0f, variable->lastInnerIterations,
                           variable->totalInnerIterations);
    }
    if (converged)
        out << verdictLabel << (*converged ? "Yes" : "No") << '\n';
}

std::vector<std::string> readResidualNames(std::istream& in)
{
    std::vector<std::string> names;
    if (const auto record = readRecord(in))
        for (const ResidualLine& line : record->lines)
            names.push_back(line.name);
    return names;
}

void forEachResidualRecord(std::istream& in, const ResidualVisitor& visit)
{
    for (IterationStamp stamp; const auto record = readRecord(in, &stamp); stamp.startsTimeStep = false) {
        std::vector<ScaledResidual> residuals;
        for (const ResidualLine& line : record->lines) {
            double unused = 0, ratio = 0;
            if (Utilities::scanLine(line.figures, unused, unused, unused, unused, ratio) == 5)
                residuals.push_back({line.name, ratio});
        }
        visit(stamp, residuals);
    }
}

std::optional<bool> readLastVerdict(std::istream& in)
{
    std::optional<bool> verdict;
    while (const auto record = readRecord(in))
        verdict = record->converged;
    return verdict;
}

bool readLastResiduals(std::istream& in, const VariableCntrl& variables)
{
    bool converged = false;
    while (const auto record = readRecord(in)) {
        converged = true;
        for (const ResidualLine& line : record->lines)
            converged &= takeResiduals(line, variables);
        converged = record->converged.value_or(converged);
    }
    return converged;
}

} // namespace Ventrix
