// Ordinary halls, drawn at random, must solve with the default settings.

#include "Support/GeneratedModel.h"
#include "Support/Verify.h"
#include "verification/StopAgainstFloor.h"

#include <fmt/format.h>

#include <random>

namespace {

using namespace Support;
using namespace EntityModel::Types;

/// Pairs of rows face each other over cold aisles, and units at the west wall feed the floor void.
class RandomHall {
public:
    explicit RandomHall(unsigned seed) : random_(seed)
    {
        const int aisles = 1 + pick(2), cabinets = 3 + pick(6);
        const bool contained = pick(3) == 0;
        const double firstX = tile * (4 + pick(3)), firstZ = tile * (2 + pick(2));
        const double width = firstX + tile * (cabinets + 2 + pick(3)), depth = 2 * firstZ + aisles * pitch - 2 * tile;
        for (int aisle = 0; aisle < aisles; ++aisle)
            addAisle(firstX, firstZ + aisle * pitch, cabinets, contained);

        // An open aisle may be short of air; a contained one has some to spare.
        const double supply = flow_ * (contained ? 1.05 + 0.05 * pick(5) : 0.85 + 0.1 * pick(6));
        const int units = 1 + pick(2);
        for (int unit = 0; unit < units; ++unit)
            contents_ += fmt::format("<Air_Cooling_Unit Z_Location='{}' Angle='90' Flow_Rate='{}' "
                                     "Supply_Temperature='{}'/>",
                                     (unit + 0.5) * depth / units - 0.9, supply / units, 15 + pick(6));
        contents_ += fmt::format("<Raised_Floor Height='{}'/>", 0.45 + 0.15 * pick(4));
        const double height = 2.7 + 0.3 * pick(5), cell = 0.25 + 0.05 * pick(4);
        model = roomModel(fmt::format("Maximum_Cell_Size='{}'", cell),
                          fmt::format("Width='{}' Height='{}' Depth='{}'", width, height, depth), contents_);
    }

    std::string model;
    double power = 0; ///< W

private:
    static constexpr double tile = 0.6;
    static constexpr double pitch = 8 * tile;

    /// The standard distributions differ between libraries.
    int pick(unsigned count) { return static_cast<int>(random_() % count); }

    void addAisle(double x, double z, int cabinets, bool contained)
    {
        for (int i = 0; i < 2 * cabinets; ++i) {
            const int row = i / cabinets;
            const double watts = 1000 + 500 * pick(19), flow = watts / (1196 * (10 + pick(5)));
            const double along = x + tile * (i % cabinets);
            contents_ += fmt::format("<Cabinet X_Location='{}' Z_Location='{}' Angle='{}' "
                                     "Black_Box_Cabinet_Power='{} W' Flow_Rate='{}'/>",
                                     along, z + row * 4 * tile, row * 180, watts, flow);
            contents_ += fmt::format("<Floor_Grille X_Location='{}' Z_Location='{}' Open_Area='{}'/>", along,
                                     z + (2 + row) * tile, 25 + 15 * pick(3));
            power += watts;
            flow_ += flow;
        }
        if (!contained)
            return;
        // Doors at both ends, and a roof with a gap through which the spare air leaves.
        const double length = tile * cabinets, start = z + 2 * tile;
        for (const double end : {x, x + length})
            contents_ +=
                fmt::format("<Partition_Wall X_Location='{}' Z_Location='{}' Height='2' Depth='1.2'/>", end, start);
        contents_ +=
            fmt::format("<Partition_Wall X_Location='{}' Y_Location='2' Z_Location='{}' Width='{}' Depth='1.2'/>", x,
                        start, length - tile);
    }

    std::mt19937 random_;
    std::string contents_;
    double flow_ = 0; ///< m³/s
};

class SlowRandomHalls : public testing::TestWithParam<unsigned> {};

double heatRemoved(const GeneratedModel& hall)
{
    double removed = 0;
    for (const EntityModel::Entity* unit : hall.root->getOwnedChildEntitiesOfType(Air_Cooling_Unit_t))
        removed += unit->number(Simulation_Results_t / Heat_Removed_t);
    return removed;
}

TEST_P(SlowRandomHalls, ConvergeAndCloseTheirHeatBalance)
{
    const RandomHall drawn(GetParam());
    GeneratedModel hall(drawn.model);
    hall.solve();
    verifyRelative(fmt::format("random_hall_{}_heat_removed", GetParam()), heatRemoved(hall), drawn.power, 0.01);
}

/// Hall 12 does not settle within the 3,000 iterations of the default. There its residuals are below the stop, but the
/// hottest inlet of one cabinet swings in a slow cycle of some 2,200 iterations that dies away: it falls by 0.05 % of
/// the temperature range every 50 iterations, on to 0.3 % below where it stands at 3,000 by 3,600, and comes back to
/// 0.2 % at the floor. So the solve ends "Not Converged", as it should, and says nothing of an unsteady flow: its
/// answer moves by less as it goes (by 15.4, 7.05, 10.8, 2.27, 3.02, 2.58, 1.65, 1.34, 0.82, 0.94 and 0.69 % of its
/// range in the windows at its stop), though one window in three moves more than the one before, and one cell near
/// (5.22, 0.31, 3.94) m flips by 0.13 K between alternate iterations, which the 199 iterations that the end cuts short
/// of a window would catch. Gone on, it converges, and still says nothing of one.
TEST(SlowRandomHall12, IsStillSettlingAtItsLimitAndNotSaidToBeUnsteady)
{
    const RandomHall drawn(12);
    GeneratedModel hall(drawn.model);
    EXPECT_FALSE(hall.solve(GeneratedModel::Convergence::Optional));
    EXPECT_EQ(hall.iterations, 3000);
    EXPECT_EQ(hall.solverOutput.find("unsteady"), std::string::npos) << hall.solverOutput;
    verifyRelative("random_hall_12_heat_removed_at_the_limit", heatRemoved(hall), drawn.power, 0.01);

    hall.options.continueSolution = true;
    hall.control().setSIValue(Number_of_Iterations_t, 6000);
    EXPECT_TRUE(hall.solve());
    EXPECT_LT(hall.iterations, 3000);
    EXPECT_EQ(hall.solverOutput.find("unsteady"), std::string::npos) << hall.solverOutput;
    verifyRelative("random_hall_12_heat_removed", heatRemoved(hall), drawn.power, 0.01);
    // The continue's watch starts anew; its "Converged" is set against the floor from the start's count.
    hall.iterations += 3000;
    Verification::verifyAgainstFloor("random-hall/12-continued", hall);
}

class SlowRandomHallsAgainstFloor : public SlowRandomHalls {};

TEST_P(SlowRandomHallsAgainstFloor, StopWithinOnePercentOfTheirFloor)
{
    GeneratedModel hall(RandomHall(GetParam()).model);
    hall.solve();
    Verification::verifyAgainstFloor(fmt::format("random-hall/{}", GetParam()), hall);
}

} // namespace

// Each test is named by the seed of its hall.
const auto settling =
    testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u);
INSTANTIATE_TEST_SUITE_P(SlowSeeds, SlowRandomHalls, settling, testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(SlowSeeds, SlowRandomHallsAgainstFloor, settling, testing::PrintToStringParamName());
// Hall 12 does not settle within the default 3,000 iterations (SlowRandomHall12).
