#include "Rovarozez/DesignImport/QuorvanePowerMapReader.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <fmt/core.h>

#include <random>

namespace Quorvane {
namespace {

using Geometry::Bound2D;
using testing::HasSubstr;

double totalPower(const PowerMap& map)
{
    double sum = 0;
    for (const PowerMapCell& cell : map.cells())
        if (cell.areaPower)
            sum += cell.areaPower->power;
    return sum;
}

class PowerMapFile : public testing::Test {
protected:
    std::string write(const std::string& text) const
    {
        const std::string path = folder / "map.txt";
        Support::writeFile(path, text);
        return path;
    }

    /// The text of the error.
    std::string failure(const std::string& text) const
    {
        try {
            readPowerMapFile(QString::fromStdString(write(text)));
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    }

    const Support::TempDir folder;
};

TEST(PowerMap, LeakageAddsByTemperature)
{
    AreaPower power(2);
    power.addLeakage(80, 3);
    power.addLeakage(20, 1);
    AreaPower other(1);
    other.addLeakage(80, 1);
    other.addLeakage(50, 4);
    power.add(other);
    EXPECT_EQ(power.powerCurve(), (std::vector<std::pair<double, double>>{{20, 4}, {50, 7}, {80, 7}}));
}

TEST_F(PowerMapFile, ARectangleInsideACellCutsItIntoNine)
{
    // In µm: a cell of 3 by 3 with 9 W, and one of 1 by 1 in its middle with 5 W more.
    const PowerMap map = readPowerMapFile(QString::fromStdString(write("header line\n"
                                                                       "POWER_MAP_AREA 0 0 3 3\n"
                                                                       "AREA_POWER_MAP\n1\n0\t0  3 3 9 \r\n"
                                                                       "AREA_POWER_MAP\n1\n1 1 2 2 5\n")));
    ASSERT_EQ(map.size(), 9u);
    for (const PowerMapCell& cell : map.cells()) {
        ASSERT_NE(cell.areaPower, nullptr);
        const bool middle = cell.area.getCentre().x == 1.5e-6 && cell.area.getCentre().y == 1.5e-6;
        EXPECT_NEAR(cell.areaPower->power, middle ? 6 : 1, 1e-12);
        EXPECT_NEAR(cell.area.getHigh().x - cell.area.getLow().x, 1e-6, 1e-18);
    }
    for (std::size_t i = 1; i < map.size(); ++i)
        EXPECT_TRUE(centreLess(map.cells()[i - 1].area, map.cells()[i].area));
}

TEST_F(PowerMapFile, LeakageSectionsAndAreas)
{
    const PowerMap map = readPowerMapFile(QString::fromStdString(write("POWER_MAP_AREA 0 0 1000 2000\n"
                                                                       "AREA_LEAKAGE_POWER_MAP\n25 1\n0 0 1000 2000 2\n"
                                                                       "AREA_LEAKAGE_POWER_MAP\n85 1\n0 0 1000 2000 5\n"
                                                                       "AREA_POWER_MAP\n0\n"
                                                                       " POWER_MAP_AREA 0 0 9000 9000\n")));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.bounds().getHigh(), (Geometry::Vec2{0.001, 0.002}));
    EXPECT_EQ(map.cells()[0].areaPower->powerCurve(), (std::vector<std::pair<double, double>>{{25, 2}, {85, 5}}));

    const PowerMap empty = readPowerMapFile(QString::fromStdString(write("")));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_FALSE(empty.hasValidArea());
}

TEST_F(PowerMapFile, EachFaultNamesItsFileAndLine)
{
    const std::string path = folder / "map.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"POWER_MAP_AREA 0 0 1 1 7\n", "Invalid number of cells. Expected 5 Cell.\nProcessin " + path + " line 0"},
        {" POWER_MAP_AREA 0 0 1 1\nAREA_POWER_MAP\n", "Invalid Power Map in AREA_POWER_MAP"},
        {"AREA_LEAKAGE_POWER_MAP\n", "Invalid Power Map in AREA_LEAKAGE_POWER_MAP"},
        {"POWER_MAP_AREA 0 0 1 1\nAREA_POWER_MAP\n1 2\n",
         "Invalid number of cells. Expected 1 Cell.\nProcessin " + path + " line 2"},
        {"POWER_MAP_AREA 0 0 1 1\nAREA_LEAKAGE_POWER_MAP\n25\n",
         "Invalid number of cells. Expected 2 Cell.\nProcessin " + path + " line 2"},
        {"POWER_MAP_AREA 0 0 1 1\nAREA_POWER_MAP\n2\n0 0 1 1 1\n",
         "Invalid number of cells. Expected 5 Cell.\nProcessin " + path + " line 3"},
        {"POWER_MAP_AREA 0 0 1 1\nAREA_POWER_MAP\n1\n0 0 1 1\n",
         "Invalid number of cells. Expected 5 Cell.\nProcessin " + path + " line 3"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(failure(text), message) << text;

    EXPECT_THAT([] { readPowerMapFile("/no/such/map.txt"); },
                testing::ThrowsMessage<std::runtime_error>("Failed to open /no/such/map.txt for reading"));
}

TEST(PowerMap, PowerIsKeptWhateverTheRectanglesCut)
{
    // Rectangles that overlap, many of whose corners lie closer than the tolerance to the edges of others.
    std::mt19937 random(141);
    std::uniform_real_distribution<double> place(0, 1e-3), size(1e-5, 4e-4), power(0.01, 2);
    std::uniform_int_distribution<int> near(0, 2);
    for (int trial = 0; trial < 20; ++trial) {
        PowerMap map = makeSingleCellMap({{0, 0}, {1.5e-3, 1.5e-3}});
        std::vector<Bound2D> given;
        double rows = 0;
        for (int row = 0; row < 60; ++row) {
            double x = place(random), y = place(random);
            if (!given.empty() && near(random) == 0) { // just beside a corner of an earlier one
                const Bound2D& earlier = given[std::uniform_int_distribution<std::size_t>(0, given.size() - 1)(random)];
                x = earlier.getLow().x + 4e-7;
                y = earlier.getHigh().y - 3e-7;
            }
            const Bound2D rectangle({x, y}, {x + size(random), y + size(random)});
            given.push_back(rectangle);
            const double watts = power(random);
            rows += watts;
            map.addArea({rectangle, std::make_unique<AreaPower>(watts)});
        }
        EXPECT_NEAR(totalPower(map), rows, 1e-12 * rows) << "trial " << trial;
    }
}

TEST(PowerMap, ARectangleOutsideTheAreaAddsNothing)
{
    PowerMap map = makeSingleCellMap({{0, 0}, {1, 1}});
    map.addArea({{{2, 2}, {3, 3}}, std::make_unique<AreaPower>(4)});
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(totalPower(map), 0);
    PowerMap invalid = makeSingleCellMap({});
    invalid.addArea({{{0, 0}, {1, 1}}, std::make_unique<AreaPower>(4)});
    EXPECT_EQ(invalid.size(), 1u);
}

} // namespace
} // namespace Quorvane
