// Each example and verification model, on each grid that can solve it, solved to its default stop and then on to its
// floor, where nothing moves any more: how far the stop's heat flows, temperatures, pressures, speeds and volume flows
// lie from the floor's (each pressure, speed and volume flow against its own value there, or a hundredth of the
// greatest of its kind where it is less), and how closely the reported results alone close the model's heat balance.

#include "verification/StopAgainstFloor.h"
#include "verification/SmallModels.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

using namespace EntityModel;
using namespace Support;

namespace {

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

/// Solves the model to its default stop, and on to its floor.
void compareWithFloor(const Case& c)
{
    GeneratedModel model(c.xml());
    model.control().setValue(Grid_Type_t, c.gridType);
    model.solve(GeneratedModel::Convergence::Optional);
    Verification::verifyAgainstFloor(c.name, model);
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
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

#define ON_BOTH_GRIDS(name, xml)                                                                                       \
    Case{name "/multi-level", [] { return xml; }, "Multi Level"}, Case                                                 \
    {                                                                                                                  \
        name "/structured", [] { return xml; }, "Structured"                                                           \
    }

// The cooling failure is solved in time: each of its steps has a stop, and the heat that the room stores leaves no
// balance of the results to close. The contained aisle's capture indices and exergy need the structured grid.
INSTANTIATE_TEST_SUITE_P(
    , StopAgainstFloor,
    testing::Values(ON_BOTH_GRIDS("heated-duct", exampleText("heated-duct.xml")),
                    ON_BOTH_GRIDS("bus-bar", exampleText("bus-bar.xml")),
                    ON_BOTH_GRIDS("sunlit-office", exampleText("sunlit-office.xml")),
                    ON_BOTH_GRIDS("chilled-water", exampleText("chilled-water.xml")),
                    Case{"contained-aisle/structured", [] { return exampleText("contained-aisle.xml"); }, "Structured"},
                    ON_BOTH_GRIDS("data-hall", exampleText("data-hall.xml")),
                    ON_BOTH_GRIDS("twelve-cabinets/0.2", modelAt("twelve-cabinets.xml", "0.2")),
                    Case{"closed-office/structured/rays", [] { return Verification::closedOffice(""); }, "Structured"},
                    Case{"closed-office/structured/hemisphere",
                         [] { return Verification::closedOffice(R"(View_Factor_Method="Hemisphere")"); },
                         "Structured"}),
    nameOf);

INSTANTIATE_TEST_SUITE_P(, SlowStopAgainstFloor,
                         testing::Values(Case{"uneven-cabinets/0.2/structured",
                                              [] { return modelAt("uneven-cabinets.xml", "0.2"); }, "Structured"},
                                         Case{"uneven-cabinets/0.2/multi-level",
                                              [] { return modelAt("uneven-cabinets.xml", "0.2"); }, "Multi Level"},
                                         ON_BOTH_GRIDS("twelve-cabinets/0.1", modelAt("twelve-cabinets.xml", "0.1")),
                                         ON_BOTH_GRIDS("ventilated-room", exampleText("ventilated-room.xml"))),
                         nameOf);

// The uneven room at 0.1 m has no case here, as it has none at 7 cm: it has no floor to compare its stop with. On
// either grid the cold corner west of row B turns over, in the steady iteration and in time (docs/numerics.md, "At
// 0.1 m, steadily and in time"): the flow is unsteady, and the solve ends "Not Converged" at its last iteration (and
// says why once the corner's moves come back, on the multi-level grid after 3,000 iterations), where its figures stand
// wherever the corner's swing has brought them: they lie from those of 5,000 iterations on by 1.6 % of the temperature
// range in cabinet B01's mean inlet on the multi-level grid, though its residuals are below their stop there, and on
// the structured grid by 7.2 % in the temperatures and 0.6 % in the heat flows.

} // namespace
