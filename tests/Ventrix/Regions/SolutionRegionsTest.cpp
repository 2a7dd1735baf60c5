#include "Support/Records.h"
#include "Support/TestModel.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace Ventrix;
using testing::ElementsAre;

/// Five rooms of two cells in a row, walled off from each other: one with an opening; one that a fan blows into; the
/// one that the fan draws from; a sealed one; and a sealed one with a heater. Only the flow is solved, unless the heat
/// is asked for.
class SolutionRegions : public testing::Test, protected Support::TestModel {
protected:
    explicit SolutionRegions(bool solvesHeat = false) : TestModel(Support::boxGrid({10, 1, 1}, {10, 1, 1}))
    {
        addFlowVariables();
        variables.pressure()->initialValue = 7;
        addVariable(VariableNames::temperature, 20); // for the openings' temperatures, and taken away again below
        for (const int x : {2, 4, 6, 8})
            addFaces(0, x, highSide, {&add<Blockage>()});
        addFaces(0, 0, highSide, {&add<FixPressure>(), &addEnvironment({{VariableNames::temperature, 5}})});

        blown = &addEnvironment();
        drawn = &addEnvironment();
        fan = &addFixFlow(1);
        FaceRegion& supply = addFaces(1, 0, highSide, {fan, blown}, Box{{2, 0, 0}, {3, 1, 1}});
        FixFlow& intake = addFixFlow(-1);
        intake.option = FixFlowOption::Coupling;
        addFaces(1, 0, highSide, {&intake, drawn}, Box{{4, 0, 0}, {5, 1, 1}});
        Heat& heat = add<Heat>();
        heat.value = 10;
        addVolume({{8, 0, 0}, {9, 1, 1}}, {&heat});

        regions.numberRegions();
        auto& coupling = add<RegionCoupling>();
        coupling.coupledRegions = {supply.index};
        coupling.weights = {-1};
        if (!solvesHeat)
            variables.removeVariable(variables.temperature());
        init();
    }

    std::vector<int> referenceCells(const SolutionRegionCntrl& of) const
    {
        std::vector<int> cells;
        for (const auto& reference : of.pressureData)
            cells.push_back(reference.cell);
        return cells;
    }

    SolutionRegionCntrl& control = solutionRegions;
    FixFlow* fan;
    Environment *blown, *drawn;
};

struct HeatedSolutionRegions : SolutionRegions {
    HeatedSolutionRegions() : SolutionRegions(true) {}
};

TEST_F(SolutionRegions, SealedAirIsDroppedUnlessItIsHeated)
{
    control.createFlowSolutionRegions();
    ASSERT_EQ(control.solutionRegions.size(), 4u);
    EXPECT_THAT(control.solutionRegions[3]->cells, ElementsAre(8, 9));
    EXPECT_EQ(grid.dummyCells().count(), 2u);
    EXPECT_TRUE(grid.isDummyCell(6) && grid.isDummyCell(7));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message + errors[0].details, "Stagnant Flow Solution Region With Heat( Solution region 4 )");
}

// Where the heat is solved, sealed air passes it on between the solids around it: every sealed space stays, as the
// heated one does.
TEST_F(HeatedSolutionRegions, KeepEverySealedSpace)
{
    control.createFlowSolutionRegions();
    ASSERT_EQ(control.solutionRegions.size(), 5u);
    EXPECT_THAT(control.solutionRegions[3]->cells, ElementsAre(6, 7));
    EXPECT_EQ(grid.dummyCells().count(), 0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message + errors[0].details, "Stagnant Flow Solution Region With Heat( Solution region 5 )");
}

TEST_F(SolutionRegions, AFixedFlowLeavesThePressureFloatingAndAFanCurveTiesIt)
{
    control.createFlowSolutionRegions();
    EXPECT_EQ(control.couplingClusters, (Clusters{{0}, {1, 2}, {3}}));
    EXPECT_EQ(control.pressureLinkClusters.size(), 4u);
    EXPECT_THAT(referenceCells(control), ElementsAre(-1, 3, 5, -1));

    std::vector<float>& pressure = variables.pressure()->values;
    pressure = {1, 1, 30, 32, -4, -5, 0, 0, 2, 2};
    control.correctFloatingPressure();
    EXPECT_THAT(pressure, ElementsAre(1, 1, 5, 7, 8, 7, 0, 0, 2, 2));

    fan->option = FixFlowOption::CurveControl;
    control.createFlowSolutionRegions();
    EXPECT_EQ(control.pressureLinkClusters, (Clusters{{0}, {1, 2}, {3}}));
    EXPECT_THAT(referenceCells(control), ElementsAre(-1, -1, -1, -1));
}

TEST_F(SolutionRegions, AFluidFillsTheSpacesThatItIsPassedBetween)
{
    Material& water = add<Material>();
    blown->material = &water;
    control.createFlowSolutionRegions();
    control.assignClusterMaterials();
    for (int cell = 0; cell < 10; ++cell)
        EXPECT_EQ(matrix.GetCellMaterial(cell), cell >= 2 && cell < 6 ? &water : &fluid) << cell;
    EXPECT_EQ(drawn->material, &water);
    EXPECT_EQ(control.solutionRegions[2]->materialNumber, water.index);
}

TEST_F(HeatedSolutionRegions, EachHasItsOwnReferenceTemperatureWithoutItsHaloCells)
{
    control.useMultipleReferenceTemperatures = true;
    control.createFlowSolutionRegions();
    control.collectRegionFaces();
    EXPECT_THAT(control.solutionRegions[1]->directionFaces[0], ElementsAre(grid.faceBetweenCells(2, 3)));

    variables.temperature()->values = {9, 9, 10, 20, 30, 90, 0, 0, 40, 40};
    grid.haloCells().set(5);
    control.updateReferenceTemperatures();
    std::vector<float> temperatures;
    for (const auto& region : control.solutionRegions)
        temperatures.push_back(region->referenceTemperature);
    EXPECT_THAT(temperatures, ElementsAre(5, 15, 30, 0, 40));
}

TEST_F(SolutionRegions, AProcessReadsBackItsShareAndRefusesAMissingOrCutFile)
{
    control.createFlowSolutionRegions();
    for (const auto& region : control.solutionRegions)
        region->fixValueCell = 0;
    SolutionRegionCntrl share;
    share.assign(control);
    share.Reset(std::vector{-1, -1, -1, 0, 1, 2, 3, 4, 5, -1});
    const std::string path = folder / "regions", fixPath = folder / "fixvalue";
    share.writeFixValueCells(fixPath);
    EXPECT_EQ(Support::readFile(fixPath), "4\n0  -1\n1  -1\n2  0\n3  0\n");
    grid.solidCells().set(9); // held by no region, but a solid cell stays one

    for (const bool binary : {true, false}) {
        SolutionRegionCntrl read;
        read.project = this;
        const auto readFile = [&] { binary ? read.readSolutionRegions(path) : read.readSolutionRegionsText(path); };
        std::filesystem::remove(path);
        EXPECT_THROW(readFile(), std::runtime_error);

        binary ? share.writeSolutionRegions(path) : share.writeSolutionRegionsText(path);
        readFile();
        EXPECT_THROW(read.readFixValueCells(folder / "missing"), std::runtime_error);
        Support::writeFile(folder / "short", "3\n0  -1\n1  -1\n2  0\n");
        EXPECT_EQ(Support::errorOf([&] { read.readFixValueCells(folder / "short"); }),
                  "Inconsistent number of solution regions for fix value cells!\n");
        read.readFixValueCells(fixPath);
        EXPECT_THAT(read.solutionRegions[2]->cells, ElementsAre(1, 2));
        EXPECT_EQ(read.solutionRegions[2]->fixValueCell, 0);
        EXPECT_TRUE(read.solutionRegions[1]->isFloating() && read.solutionRegions[3]->hasHeatFlux);
        EXPECT_EQ(read.clusters, control.clusters);
        EXPECT_THAT(referenceCells(read), ElementsAre(-1, 0, 2, -1));
        EXPECT_EQ(read.pressureData[1].value, 7);
        read.markUncoveredFlowCells();
        EXPECT_EQ(grid.dummyCells().count(), 5u);
        EXPECT_TRUE(grid.isDummyCell(3) && grid.isDummyCell(4) && grid.isDummyCell(8) && !grid.isDummyCell(9));

        const std::string whole = Support::readFile(path);
        if (!binary) {
            EXPECT_THAT(whole, testing::StartsWith("nRegions 4\nSolutionRegion 0\nMaterial 0\nHasFixFlow 0\n"));
            EXPECT_THAT(whole, testing::HasSubstr("Cluster 3 solution regions 1\n3\nPressure Data\n-1 0\n0 7\n"));
        }
        for (const std::size_t size : {std::size_t{2}, whole.size() / 2, whole.size() - 3}) {
            Support::writeFile(path, whole.substr(0, size));
            EXPECT_THROW(readFile(), std::runtime_error) << size;
        }
    }
}

TEST(ElectricSolutionRegions, ATerminalOnNoConductorIsRefusedWithItsName)
{
    for (const bool withTerminal : {false, true}) {
        Support::TestModel model(Support::boxGrid({2, 1, 1}, {2, 1, 1}));
        FaceRegion* terminal = nullptr;
        if (withTerminal) {
            terminal = &model.addFaces(0, 0, highSide, {&model.add<ElectricalAttribute>()});
            terminal->name = "Pin";
        }
        model.regions.numberRegions();
        model.init();
        SolutionRegionCntrl conductors;
        conductors.project = &model;
        if (!withTerminal) {
            conductors.createElectricSolutionRegions(); // air conducts nothing
            EXPECT_TRUE(conductors.solutionRegions.empty());
            continue;
        }
        EXPECT_EQ(Support::errorOf([&] { conductors.createElectricSolutionRegions(); }),
                  "Inconsistent electrical boundary. Object- " + terminal->pathName() +
                      " Please contact customer support!\n");
    }
}

// Booked only with the body of its first face, the terminal would leave the other body without the potential that it
// sets, and give that body's record the positions of cells in another region.
TEST(ElectricSolutionRegions, ATerminalOnTwoConductorsIsATerminalOfEach)
{
    Support::TestModel model(Support::boxGrid({3, 1, 1}, {3, 1, 1}));
    Material& metal = model.add<Material>();
    metal.materialType = Material::Type::Solid;
    metal.setThermalConductivityValue(100);
    metal.electricalConductivity.baseValue = 1e6f;
    for (const double x : {0, 2})
        model.addVolume({{x, 0, 0}, {x + 1, 1, 1}}, {&metal});
    auto& pin = model.regions.topRegion().add<FaceRegion>("Pin");
    for (int face = 0; face < model.grid.faceCount(); ++face)
        if (const int cell = model.grid.faceCell(face, highSide);
            model.grid.faceDirection(face) == 2 && model.grid.faceCell(face, lowSide) < 0 && cell != 1)
            pin.AddFace(face, cell);
    pin.attach(model.add<ElectricalAttribute>());
    model.init();

    SolutionRegionCntrl conductors;
    conductors.project = &model;
    conductors.createElectricSolutionRegions();
    ASSERT_EQ(conductors.solutionRegions.size(), 2u);
    for (const auto& conductor : conductors.solutionRegions) {
        EXPECT_THAT(conductor->boundaryRegions, ElementsAre(0));
        ASSERT_EQ(conductor->boundaryRecords.size(), 1u);
        EXPECT_THAT(conductor->boundaryRecords[0].cells, ElementsAre(0)) << "the position of its own cell";
    }
}

TEST(SolutionRegionSettings, EveryLineIsOptional)
{
    SolutionRegionCntrl control;
    std::istringstream in("    Remove Passive Regions= yes\n    Use Multiple Reference Temperatures= Yes\n  Next\n");
    control.readSettings(in);
    EXPECT_TRUE(!control.removePassiveRegions && control.keepHeatFluxRegions);
    EXPECT_TRUE(!control.useRegionSolvers && control.useMultipleReferenceTemperatures);
    std::string rest;
    EXPECT_TRUE(std::getline(in, rest) && rest == "  Next");
}

TEST(SolutionRegionBookkeeping, TellsConvergedInactiveAndPassiveRegionsApart)
{
    SolutionRegionCntrl control;
    EXPECT_TRUE(control.allRegionsConverged()) << "no regions";
    const auto add = [&](float residual, float scale) -> SolutionRegion& {
        SolutionRegion& region = *control.solutionRegions.emplace_back(std::make_unique<SolutionRegion>());
        region.residual = residual;
        region.residualScale = scale;
        region.hasFixFlow = true;
        return region;
    };
    add(5, 0);       // inactive: converged whatever its residual
    add(0.5e-4f, 1); // below its factor of 1e-4 of its scale
    EXPECT_TRUE(control.allRegionsConverged());
    add(1e-4f, 1);
    EXPECT_FALSE(control.allRegionsConverged());

    control.removeInactiveRegions();
    ASSERT_EQ(control.solutionRegions.size(), 2u);
    EXPECT_EQ(control.solutionRegions[0]->residual, 0.5e-4f) << "the others keep their order";

    control.solutionRegions[1]->hasFixFlow = false;
    EXPECT_FALSE(control.hasPassiveRegions()) << "removed where there are several";
    control.removePassiveRegions = false;
    EXPECT_TRUE(control.hasPassiveRegions());
    control.enabled = false;
    EXPECT_FALSE(control.hasPassiveRegions());
}

TEST(SolutionRegion, CompactsToTheCellsOfAProcess)
{
    SolutionRegion region;
    region.localCells = {-1, 40, 41, -1, 42};
    region.cellValues = {0.5, 1.5, 2.5, 3.5, 4.5};
    region.boundaryRecords = {{9, {0, 4, 1}, {10, 14, 11}, {0.1, 0.4, 0.2}}};
    region.fixValueBoundary = {3, {3}, {1}, {2.0}};
    region.facePairRecords = {{{0, 2}, {1, 4}, 5}};
    region.graph.faceLowCell = {0, 1, 2, 2};
    region.graph.faceHighCell = {1, 2, 3, 4};
    region.compactLocalCells();

    EXPECT_THAT(region.cells, ElementsAre(1, 2, 4));
    EXPECT_THAT(region.localCells, ElementsAre(40, 41, 42));
    EXPECT_THAT(region.cellValues, ElementsAre(1.5, 2.5, 4.5));
    EXPECT_THAT(region.boundaryRecords[0].cells, ElementsAre(2, 0));
    EXPECT_THAT(region.boundaryRecords[0].items, ElementsAre(14, 11));
    EXPECT_TRUE(region.fixValueBoundary.cells.empty());
    EXPECT_THAT(region.facePairRecords[0].sideB, ElementsAre(2));
    EXPECT_THAT(region.graphFaces, ElementsAre(1, 3));
    EXPECT_THAT(region.graph.faceHighCell, ElementsAre(1, 2));
}

} // namespace
