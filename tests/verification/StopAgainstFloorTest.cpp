// Each example and verification model, on each grid that can solve it, solved to its default stop and then on to its
// floor, where nothing moves any more: how far the stop's heat flows and temperatures lie from the floor's, and how
// closely the reported results alone close the model's heat balance.

#include "Support/GeneratedModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

using namespace EntityModel;
using namespace Support;

namespace {

/// The greatest share by which a converged answer may lie from its floor, and a balance stay open.
constexpr double farthestFromFloor = 0.01, openestBalance = 0.001;

/// What a solved model reports of itself.
struct Reported {
    int iterations = 0;
    bool converged = false;
    std::map<std::string, double> flows;        ///< W, by "object/result"
    std::map<std::string, double> temperatures; ///< °C
    /// W that the model's sources and the sun bring in, and the walls and windows through which heat enters
    double power = 0;
    double balance = 0; ///< W: the sources' and the sun's, and all that the walls, windows and openings bring in,
                        ///< less what is removed
};

bool hasUnit(const Attribute& attribute, std::string_view symbol)
{
    const Unit* unit = attribute.getDefinition().unit;
    return attribute.getKind() == Kind::Number && attribute.isDefined() && unit && unit->symbol == symbol;
}

/// Every figure in W and in °C of a group of results, by its path.
void collect(const CompositeAttribute& group, const std::string& path, Reported& reported)
{
    for (const auto& member : group.attributes()) {
        const std::string name = path + "/" + member->getType().getName();
        if (const CompositeAttribute* inner = member->getComposite(); inner && member->getKind() == Kind::Group)
            collect(*inner, name, reported);
        // The exergy of the air is the difference of two large figures, and says nothing of how heat flows.
        else if (hasUnit(*member, "W") && member->getType().getName() != "Exergy Loss")
            reported.flows[name] = member->doubleVal();
        else if (hasUnit(*member, "C"))
            reported.temperatures[name] = member->doubleVal();
    }
}

double resultOr(const Entity& entity, const char* result, double otherwise = 0)
{
    return entity.optionalNumber(std::string("Simulation Results.") + result).value_or(otherwise);
}

/// Whether a sheet lies in an outer side of the room that holds it: what passes through it enters or leaves the model.
bool isInOuterSide(const Entity& sheet)
{
    const Entity& room = *sheet.getOwnerEntity();
    const std::string type = room.getType().getName();
    if (type != "Room" && type != "Test Chamber")
        return false;
    constexpr std::array<const char*, 3> locations = {"X Location", "Y Location", "Z Location"},
                                         sizes = {"Width", "Height", "Depth"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (sheet.number(sizes[axis]) != 0)
            continue;
        if (axis == 1 && !room.getOwnedChildEntitiesOfType(Raised_Floor_t).empty())
            throw std::runtime_error(sheet.getName() + " is level in a room with a raised floor");
        const double at = sheet.number(locations[axis]);
        return std::abs(at) < 1e-9 || std::abs(at - room.number(sizes[axis])) < 1e-9;
    }
    throw std::runtime_error(sheet.getName() + " is not a sheet");
}

Reported reportOf(const Entity& model, int iterations, bool converged)
{
    Reported reported{.iterations = iterations, .converged = converged};
    const Entity& control = *EntityFetcher::getSolutionControl(&model);
    const double rhoCp = control.number("Air.Density") * control.number("Air.Specific Heat");
    double sources = 0; // W
    double carried = 0; // W, into the model by the air of its outer openings, at 0 °C
    for (const Entity* entity : model.getSubtree()) {
        if (const Attribute* results = entity->findAttribute(Simulation_Results_t))
            collect(*results->getComposite(), entity->getName(), reported);
        const std::string type = entity->getType().getName();
        if ((type == "Room" || type == "Test Chamber") && !entity->hasAncestor(Room_t) &&
            !entity->hasAncestor(Test_Chamber_t))
            sources += entity->number(Total_Power_t);
        if (type == "Wall" || type == "Window") {
            const double in = resultOr(*entity, "Heat Flow");
            reported.balance += in;
            reported.power += std::max(in, 0.0);
        }
        if (type == "Air Cooling Unit")
            reported.balance -= resultOr(*entity, "Heat Removed");
        const bool isOuterSheet = type == "Vent" || type == "Fan";
        if ((isOuterSheet && isInOuterSide(*entity)) ||
            (type == "Wall" && entity->choice(Side_Type_t) == Open_t))
            carried += rhoCp * resultOr(*entity, "Volume Flow") * resultOr(*entity, "Air Temperature");
        if (type == "Solid Obstruction" || type == "Component" || type == "PCB" || type == "Electrical Contact")
            sources += resultOr(*entity, "Joule Heat");
    }
    sources += resultOr(control, "Solar Gain");
    reported.power += sources;
    reported.balance += sources + carried;
    return reported;
}

struct Farthest {
    double share = 0;
    std::string figure; ///< that lies farthest

    friend std::ostream& operator<<(std::ostream& out, const Farthest& f) { return out << f.figure << ": " << f.share; }
};

/// The greatest difference of two reports' figures, over `scale` of each of the floor's.
template <class Scale>
Farthest farthest(const std::map<std::string, double>& stop, const std::map<std::string, double>& floor, Scale scale)
{
    Farthest greatest;
    for (const auto& [name, atFloor] : floor) {
        const auto atStop = stop.find(name);
        // A figure that the stop does not report is as far as can be.
        const double share =
            atStop == stop.end() ? INFINITY : std::abs(atStop->second - atFloor) / scale(atFloor);
        if (share > greatest.share)
            greatest = {share, fmt::format("{} {:.6g} at the stop, {:.6g} at the floor", name,
                                           atStop == stop.end() ? NAN : atStop->second, atFloor)};
    }
    return greatest;
}

struct Case {
    const char* name;
    std::string (*xml)();
    const char* gridType; ///< "Multi Level" or "Structured"

    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

/// A model of tests/verification/models at another cell size, without its VTK file.
std::string modelAt(const char* file, const char* cellSize)
{
    std::string text = readFile(sourcePath(std::string("tests/verification/models/") + file));
    text = std::regex_replace(text, std::regex(R"( VTK="Yes")"), "");
    return std::regex_replace(text, std::regex(R"(Maximum_Cell_Size="[^"]*")"),
                              fmt::format(R"(Maximum_Cell_Size="{}")", cellSize));
}

/// Solves the model to its default stop, then goes on from there with a stop ten thousand times tighter until the
/// solver finds that its residuals have stopped falling and its answer moving, or for as many again as the default
/// stop took and 2000 more. Prints one line for the page of verified figures and fails beyond the tolerances.
void compareWithFloor(const Case& c)
{
    GeneratedModel model(c.xml());
    model.control().setValue(Grid_Type_t, c.gridType);
    const bool converged = model.solve(GeneratedModel::Convergence::Optional);
    const Reported stop = reportOf(*model.root, model.iterations, converged);

    const double factor = model.control().number(Termination_Factor_t);
    model.control().setSIValue(Termination_Factor_t, factor * 1e-4);
    model.control().setSIValue(Number_of_Iterations_t, stop.iterations + 2000);
    model.options.continueSolution = true;
    const bool settled = model.solve(GeneratedModel::Convergence::Optional);
    ASSERT_TRUE(model.generation.continued) << "The solve to the floor began anew";
    const Reported floor = reportOf(*model.root, stop.iterations + model.iterations, settled);

    double lowest = INFINITY, highest = -INFINITY, greatestFlow = 0;
    for (const auto& [name, value] : floor.temperatures) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    for (const auto& [name, value] : floor.flows)
        greatestFlow = std::max(greatestFlow, std::abs(value));
    const double rise = std::max(highest - lowest, 1e-3);
    // A flow of less than a hundredth of the model's power is compared with that hundredth: its share of itself says
    // nothing of the balance.
    const double flowScale = std::max({floor.power, greatestFlow * 1e-6, 1e-9}) * 0.01;
    const Farthest flows = farthest(stop.flows, floor.flows, [&](double v) { return std::max(std::abs(v), flowScale); });
    const Farthest temperatures = farthest(stop.temperatures, floor.temperatures, [&](double) { return rise; });
    const double power = std::max(floor.power, 1e-9);
    const double stopBalance = stop.balance / power, floorBalance = floor.balance / power;
    fmt::print("SETTLE {} stop={} converged={} floor={} flows={:.3g} temperatures={:.3g} balance={:.3g} "
               "floor-balance={:.3g} power={:.6g}\n",
               c.name, stop.iterations, stop.converged ? "yes" : "no", floor.iterations, flows.share, temperatures.share,
               stopBalance, floorBalance, floor.power);
    EXPECT_TRUE(stop.converged) << "The default stop was not reached";
    EXPECT_LE(flows.share, farthestFromFloor) << "The heat flows at the default stop lie far from the floor's: " << flows;
    EXPECT_LE(temperatures.share, farthestFromFloor)
        << "The temperatures at the default stop lie far from the floor's: " << temperatures;
    EXPECT_LE(std::abs(stopBalance), openestBalance) << "The reported results leave so much of the heat unaccounted";
    EXPECT_LE(std::abs(floorBalance), openestBalance) << "At the floor, the results leave so much unaccounted";
}

class StopAgainstFloor : public testing::TestWithParam<Case> {};
class SlowStopAgainstFloor : public StopAgainstFloor {};

TEST_P(StopAgainstFloor, TheDefaultStopLiesWithinOnePercentOfTheFloorAndTheResultsCloseTheBalance)
{
    compareWithFloor(GetParam());
}

TEST_P(SlowStopAgainstFloor, TheDefaultStopLiesWithinOnePercentOfTheFloorAndTheResultsCloseTheBalance)
{
    compareWithFloor(GetParam());
}

std::string nameOf(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

#define ON_BOTH_GRIDS(name, xml)                                                                                       \
    Case{name "/multi-level", [] { return xml; }, "Multi Level"}, Case{name "/structured", [] { return xml; }, "Structured"}

// The cooling failure is solved in time: each of its steps has a stop, and the heat that the room stores leaves no
// balance of the results to close. The contained aisle's capture indices and exergy need the structured grid.
INSTANTIATE_TEST_SUITE_P(, StopAgainstFloor,
                         testing::Values(ON_BOTH_GRIDS("heated-duct", exampleText("heated-duct.xml")),
                                         ON_BOTH_GRIDS("bus-bar", exampleText("bus-bar.xml")),
                                         ON_BOTH_GRIDS("chilled-water", exampleText("chilled-water.xml")),
                                         Case{"contained-aisle/structured",
                                              [] { return exampleText("contained-aisle.xml"); }, "Structured"},
                                         ON_BOTH_GRIDS("data-hall", exampleText("data-hall.xml")),
                                         ON_BOTH_GRIDS("twelve-cabinets/0.2", modelAt("twelve-cabinets.xml", "0.2"))),
                         nameOf);

INSTANTIATE_TEST_SUITE_P(, SlowStopAgainstFloor,
                         testing::Values(Case{"uneven-cabinets/0.2/structured",
                                              [] { return modelAt("uneven-cabinets.xml", "0.2"); }, "Structured"}),
                         nameOf);

// Faults, each to be mended: the office's openings radiate heat that no result reports, which leaves 1.5 % of its
// balance open; the uneven room at 0.2 m stops on the multi-level grid 3.9 % of its temperature range from its floor,
// and the ventilated room on the structured grid with 0.18 % of its balance open.
INSTANTIATE_TEST_SUITE_P(DISABLED_Open, StopAgainstFloor,
                         testing::Values(ON_BOTH_GRIDS("sunlit-office", exampleText("sunlit-office.xml"))), nameOf);
INSTANTIATE_TEST_SUITE_P(DISABLED_Open, SlowStopAgainstFloor,
                         testing::Values(Case{"uneven-cabinets/0.2/multi-level",
                                              [] { return modelAt("uneven-cabinets.xml", "0.2"); }, "Multi Level"},
                                         ON_BOTH_GRIDS("ventilated-room", exampleText("ventilated-room.xml")),
                                         ON_BOTH_GRIDS("twelve-cabinets/0.1", modelAt("twelve-cabinets.xml", "0.1")),
                                         ON_BOTH_GRIDS("uneven-cabinets/0.1", modelAt("uneven-cabinets.xml", "0.1"))),
                         nameOf);

} // namespace
