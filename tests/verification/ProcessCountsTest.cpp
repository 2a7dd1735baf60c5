// Each example and verification model that converges, solved by the Nestrel program on one, two and four processes: the
// answers agree within the stop's promise, and on each count the reported results close the model's heat balance. A
// model whose flow is unsteady says so on every count.

#include "Support/NestrelRun.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "verification/SmallModels.h"
#include "verification/StopAgainstFloor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>

using namespace EntityModel;
using namespace Support;

namespace {

/// As far as the stop lets an answer lie from the floor, and as far open as the balance may stand.
constexpr double farthest = 0.01, openestBalance = 0.001;

struct Case {
    const char* name;
    std::string (*xml)();
    const char* gridType; ///< "Multi Level" or "Structured"; empty where the model names its own
    std::vector<int> counts = {1, 2, 4};
    const char* viewFactors = ""; ///< of Full radiation, where not the model's own

    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

/// The equipment editor's first model with its processor of that power, W.
std::string firstModelWith(const std::string& control, const char* power)
{
    std::string model = Verification::editorsFirstModel(control);
    const std::string design = R"(Thermal_Design_Power="65")";
    model.replace(model.find(design), design.size(), fmt::format(R"(Thermal_Design_Power="{}")", power));
    return model;
}

/// A model of tests/verification/models at another cell size, without its VTK file.
std::string modelAt(const char* file, const char* cellSize)
{
    std::string text = readFile(sourcePath(std::string("tests/verification/models/") + file));
    text = std::regex_replace(text, std::regex(R"( VTK="Yes")"), "");
    return std::regex_replace(text, std::regex(R"(Maximum_Cell_Size="[^"]*")"),
                              fmt::format(R"(Maximum_Cell_Size="{}")", cellSize));
}

/// One solve of a case, as its program ended it.
struct Solved {
    int processes = 1;
    std::string status;
    std::string reason; ///< "unsteady", "settling", "floor", "limit", or "none", of a solve that has not converged
    std::string output;
    Verification::Reported reported;
};

/// The kind of reason that the program's warnings give for a solve that has not converged.
std::string reasonOf(const std::string& output)
{
    if (output.find("Warning: The flow is unsteady") != std::string::npos)
        return "unsteady";
    if (output.find("are still settling") != std::string::npos)
        return "settling";
    if (output.find("Warning: The residuals have stopped falling at ") != std::string::npos)
        return "floor";
    if (output.find("Warning: The solve has reached its last iteration without converging") != std::string::npos)
        return "limit";
    return "none";
}

Solved solveOn(const Case& c, int processes)
{
    NestrelRun run(c.xml());
    if (*c.gridType)
        run.control().setValue(Grid_Type_t, c.gridType);
    if (*c.viewFactors)
        run.control().setValue("View Factor Method", c.viewFactors);
    run.save();
    NestrelRun::Options options;
    if (processes > 1)
        options = {"-np", std::to_string(processes)};
    if (const int code = run.run(options))
        throw std::runtime_error(
            fmt::format("Nestrel on {} processes ended with {}:\n{}", processes, code, run.output));
    // On more than one rank the progress is not printed: the store's record of the residuals counts the iterations.
    std::ifstream record(run.store.getFileName("convergence"));
    int iterations = 0;
    Ventrix::forEachResidualRecord(record, [&](const auto&, const auto&) { ++iterations; });
    Solved solved{processes, run.status(), "", run.output, {}};
    solved.reported = Verification::reportOf(run.modelEntity(), iterations, solved.status == "Converged");
    if (solved.status != "Converged")
        solved.reason = reasonOf(run.output);
    return solved;
}

/// The greatest difference of a figure between two solves, over `scale`, and which it is.
std::pair<double, std::string> greatestDifference(const std::map<std::string, double>& one,
                                                  const std::map<std::string, double>& other, double scale)
{
    std::pair<double, std::string> greatest{0, ""};
    for (const auto& [name, value] : one) {
        const auto found = other.find(name);
        const double share = found == other.end() ? INFINITY : std::abs(found->second - value) / scale;
        if (!(share <= greatest.first))
            greatest = {share,
                        fmt::format("{}: {:.6g} and {:.6g}", name, value, found == other.end() ? NAN : found->second)};
    }
    return greatest;
}

std::string percent(double share)
{
    return std::isfinite(share) ? fmt::format("{:.3g}", share) : "nan";
}

void solveOnEachCount(const Case& c)
{
    std::vector<Solved> solves;
    for (const int processes : c.counts)
        solves.push_back(solveOn(c, processes));
    const Solved& one = solves.front();

    const bool unsteady = std::ranges::all_of(solves, [](const Solved& s) { return s.reason == "unsteady"; });
    double lowest = INFINITY, highest = -INFINITY;
    for (const auto& [name, value] : one.reported.temperatures) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    const double range = std::max(highest - lowest, 1e-3), power = std::max(one.reported.power, 1e-9);

    // SPREAD <name> processes=1,2,4 iterations=..,..,.. status=..,..,.. temperatures=..,.. flows=..,.. balance=..,..,..
    std::vector<std::string> counts, iterations, statuses, temperatures, flows, balances;
    for (const Solved& s : solves) {
        SCOPED_TRACE(fmt::format("{} processes", s.processes));
        counts.push_back(std::to_string(s.processes));
        iterations.push_back(std::to_string(s.reported.iterations));
        statuses.push_back(s.status == "Converged" ? "converged" : s.reason);
        const double balance = s.reported.balance / power;
        balances.push_back(percent(balance));
        if (s.status != "Converged") {
            EXPECT_NE(s.reason, "none") << "Not Converged without a reason:\n" << s.output;
            EXPECT_TRUE(unsteady) << "Not Converged (" << s.reason << ") where it is not unsteady on every count:\n"
                                  << s.output;
        }
        // An unsteady flow's figures are those of the iteration at which its limit stopped it.
        if (!unsteady) {
            EXPECT_LE(std::abs(balance), openestBalance)
                << "The reported results leave so much of the heat unaccounted: " << s.reported.balance << " W of"
                << s.reported.terms;
        }
        if (&s == &one)
            continue;
        const auto [temperature, hottest] =
            greatestDifference(one.reported.temperatures, s.reported.temperatures, range);
        const auto [flow, largest] = greatestDifference(one.reported.flows, s.reported.flows, power);
        temperatures.push_back(percent(temperature));
        flows.push_back(percent(flow));
        if (!unsteady) {
            EXPECT_LE(temperature, farthest) << "A temperature moves with the count of processes: " << hottest;
            EXPECT_LE(flow, farthest) << "A heat flow moves with the count of processes: " << largest;
        }
    }
    const auto joined = [](const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, ",")); };
    fmt::print("SPREAD {} processes={} iterations={} status={} temperatures={} flows={} balance={} power={:.6g}\n",
               c.name, joined(counts), joined(iterations), joined(statuses), joined(temperatures), joined(flows),
               joined(balances), one.reported.power);
}

class SlowOnFourRanksProcessCounts : public testing::TestWithParam<Case> {};

TEST_P(SlowOnFourRanksProcessCounts, GiveOneAnswerAndEachClosesTheBalance)
{
    solveOnEachCount(GetParam());
}

std::string nameOf(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

#define ON_BOTH_GRIDS(name, xml)                                                                                       \
    Case{name "/multi-level", [] { return xml; }, "Multi Level"}, Case                                                 \
    {                                                                                                                  \
        name "/structured", [] { return xml; }, "Structured"                                                           \
    }

/// Under Full radiation, with either kind of view factors
#define WITH_EITHER_VIEW_FACTORS(name, xml, grid)                                                                      \
    Case{name "/rays", [] { return xml; }, grid, {1, 2, 4}, "Ray Tracing"}, Case                                       \
    {                                                                                                                  \
        name "/hemisphere", [] { return xml; }, grid, {1, 2, 4}, "Hemisphere"                                          \
    }

// The cooling failure is solved in time. The uneven room at 0.1 m has no steady answer (StopAgainstFloorTest.cpp): on
// the grid that its defaults choose, its flow is said to be unsteady on every count. The equipment editor's first
// model is solved as its help builds it, under the Full radiation that its check offers, and with a processor of 5 W,
// of which the check does not warn.
INSTANTIATE_TEST_SUITE_P(
    , SlowOnFourRanksProcessCounts,
    testing::Values(
        ON_BOTH_GRIDS("heated-duct", exampleText("heated-duct.xml")),
        ON_BOTH_GRIDS("bus-bar", exampleText("bus-bar.xml")),
        WITH_EITHER_VIEW_FACTORS("sunlit-office/multi-level", exampleText("sunlit-office.xml"), "Multi Level"),
        WITH_EITHER_VIEW_FACTORS("sunlit-office/structured", exampleText("sunlit-office.xml"), "Structured"),
        ON_BOTH_GRIDS("chilled-water", exampleText("chilled-water.xml")),
        Case{"contained-aisle/structured", [] { return exampleText("contained-aisle.xml"); }, "Structured"},
        ON_BOTH_GRIDS("data-hall", exampleText("data-hall.xml")),
        ON_BOTH_GRIDS("twelve-cabinets/0.2", modelAt("twelve-cabinets.xml", "0.2")),
        ON_BOTH_GRIDS("twelve-cabinets/0.1", modelAt("twelve-cabinets.xml", "0.1")),
        ON_BOTH_GRIDS("uneven-cabinets/0.2", modelAt("uneven-cabinets.xml", "0.2")),
        Case{"uneven-cabinets/0.1", [] { return modelAt("uneven-cabinets.xml", "0.1"); }, ""},
        ON_BOTH_GRIDS("ventilated-room", exampleText("ventilated-room.xml")),
        ON_BOTH_GRIDS("package", Verification::packageOnABoard(R"(Maximum_Cell_Size="0.002")")),
        WITH_EITHER_VIEW_FACTORS("closed-office/structured", Verification::closedOffice(""), ""),
        Case{"editors-first-model", [] { return Verification::editorsFirstModel(); }, ""},
        Case{"editors-first-model/full-radiation", [] { return firstModelWith(R"(Radiation_Model="Full")", "65"); }, ""},
        Case{"editors-first-model/5-W", [] { return firstModelWith("", "5"); }, ""}),
    nameOf);

} // namespace
