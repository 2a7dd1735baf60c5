#include "Support/BoxGrid.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/SolutionRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using testing::ElementsAre;
using testing::Pair;

namespace {

// Cells 0 and 1 lie along x, 2 and 3 above them. Cell 0 is hosted by cell 2, and its low x side is 30 % open.
struct Corner {
    Corner()
    {
        grid.dummyCells().set(0);
        model.grid = &grid;
        HybridCell& record = control.hybridCells.emplace_back();
        record.cell = 0;
        record.otherPartCell = 2;
        record.objectAreaFractions[sideIndex(0, lowSide)] = 0.7;
        control.hostedCells = {0};
        control.rebuildCellIndex();
    }

    FaceRegion& inlet(RegionAttributeType type)
    {
        FaceRegion& region = model.regions.topRegion().add<FaceRegion>("Inlet");
        std::vector<int> faces;
        grid.addCellFace(2, 0, lowSide, faces);
        region.AddFace(faces.front(), 2);
        if (type == RegionAttributeType::FixFlow)
            region.attach(model.add<FixFlow>());
        else
            region.attach(model.add<FixPressure>());
        model.regions.fixedFlowFaceRegions.push_back(&region);
        return region;
    }

    std::vector<std::pair<int, int>> facesOf(const FaceRegion& region) const
    {
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < region.size(); ++i)
            pairs.emplace_back(region.faces[i], region.cells[i]);
        return pairs;
    }

    int lowFaceOf(int cell) const
    {
        std::vector<int> faces;
        grid.addCellFace(cell, 0, lowSide, faces);
        return faces.front();
    }

    StructuredGrid grid{Support::boxNodes({2, 1, 2})};
    Support::TestModelContext model;
    HybridCellSettings settings;
    HybridCellCntrl control{model, settings};
};

TEST(HybridCellCoupling, LetsAFixedFlowInThroughTheOpenSideOfAHostedCellBesideIt)
{
    Corner c;
    FaceRegion& inlet = c.inlet(RegionAttributeType::FixFlow);
    c.control.extendRegionsToHybridCells();
    EXPECT_THAT(c.facesOf(inlet), ElementsAre(Pair(c.lowFaceOf(0), 0), Pair(c.lowFaceOf(2), 2)));
    EXPECT_EQ(inlet.firstOwnerFlags.count(), 2u);

    c.control.extendRegionsToHybridCells();
    EXPECT_EQ(inlet.size(), 2) << "a face is added once";
}

// The inlet lies between cells 2 and 3, on the side of 3: across it, hosted cell 0 opens on to cell 1.
TEST(HybridCellCoupling, LetsAFixedFlowPassTheOpenSideOfAHostedCellAcrossIt)
{
    for (const double cover : {0.0, 0.995}) {
        Corner c;
        c.control.hybridCells[0].objectAreaFractions[sideIndex(0, highSide)] = cover;
        FaceRegion& inlet = c.model.regions.topRegion().add<FaceRegion>("Fan");
        inlet.AddFace(c.lowFaceOf(3), 3);
        inlet.attach(c.model.add<FixFlow>());
        c.model.regions.fixedFlowFaceRegions.push_back(&inlet);
        c.control.extendRegionsToHybridCells();
        if (cover == 0)
            EXPECT_THAT(c.facesOf(inlet), ElementsAre(Pair(c.lowFaceOf(1), 1), Pair(c.lowFaceOf(3), 3)));
        else
            EXPECT_THAT(c.facesOf(inlet), ElementsAre(Pair(c.lowFaceOf(3), 3))) << "a closed side lets nothing past";
    }
}

// A grille between cells 2 and 3, on the side of 3: the air that passes the open high side of hosted cell 0, in the
// grille's plane, passes the grille too, on its side of the plane.
TEST(HybridCellCoupling, SpreadsAGrilleOverTheOpenSideOfAHostedCellInItsPlane)
{
    for (const double cover : {0.0, 0.995}) {
        Corner c;
        c.control.hybridCells[0].objectAreaFractions[sideIndex(0, highSide)] = cover;
        FaceRegion& grille = c.model.regions.topRegion().add<FaceRegion>("Grille");
        grille.AddFace(c.lowFaceOf(3), 3);
        grille.attach(c.model.add<FaceResistance>());
        c.model.regions.faceResistanceRegions.push_back(&grille);
        c.control.extendRegionsToHybridCells();
        if (cover == 0)
            EXPECT_THAT(c.facesOf(grille), ElementsAre(Pair(c.lowFaceOf(1), 1), Pair(c.lowFaceOf(3), 3)));
        else
            EXPECT_THAT(c.facesOf(grille), ElementsAre(Pair(c.lowFaceOf(3), 3))) << "a closed side lets nothing past";
        EXPECT_EQ(grille.firstOwnerFlags.count(), static_cast<std::size_t>(grille.size()));
    }
}

TEST(HybridCellCoupling, LeavesAnOpeningAndAClosedSideAsTheyAre)
{
    Corner opening;
    const FaceRegion& outlet = opening.inlet(RegionAttributeType::FixPressure);
    opening.control.extendRegionsToHybridCells();
    EXPECT_EQ(outlet.size(), 1);

    Corner closed;
    closed.control.hybridCells[0].objectAreaFractions[sideIndex(0, lowSide)] = 0.995;
    const FaceRegion& inlet = closed.inlet(RegionAttributeType::FixFlow);
    closed.control.extendRegionsToHybridCells();
    EXPECT_EQ(inlet.size(), 1);
}

// Four cells along x in two air spaces, 0 and 1, 2 and 3. A fixed flow passes the face between 0 and 1, and the
// one between 2 and 3 too when it spans both spaces. Cell 1 is cut.
TEST(HybridCellCoupling, LeavesInStairStepsAFixedFlowThatSpansTwoAirSpaces)
{
    struct Case {
        bool spansBoth, excluded, keepsCut;
    };
    for (const Case c : {Case{false, false, true}, {true, false, false}, {false, true, false}}) {
        StructuredGrid grid(Support::boxNodes({4, 1, 1}, {4, 1, 1}));
        Support::TestModelContext model;
        model.grid = &grid;
        for (const std::vector<int>& cells : {std::vector{0, 1}, {2, 3}})
            model.spaces.solutionRegions.emplace_back(std::make_unique<SolutionRegion>())->cells = cells;
        FaceRegion& fan = model.regions.topRegion().add<FaceRegion>("Fan");
        std::vector<int> faces;
        for (const int cell : c.spansBoth ? std::vector{1, 3} : std::vector{1})
            grid.addCellFace(cell, 0, lowSide, faces);
        fan.AddFace(faces[0], 0);
        if (c.spansBoth)
            fan.AddFace(faces[1], 3);
        fan.attach(model.add<FixFlow>());
        model.regions.fixedFlowFaceRegions.push_back(&fan);
        model.regions.setGrid(grid);

        HybridCellSettings settings{.enabled = true, .excludeFlowBoundaries = c.excluded};
        HybridCellCntrl control(model, settings);
        control.building = true;
        HybridCell& record = control.hybridCells.emplace_back();
        record.cell = 1;
        record.surface = 0;
        record.wallNormal = {0, 0, 1};
        control.objectSurfaces.emplace_back();
        control.rebuildCellIndex();

        control.coupleHybridCells();
        EXPECT_EQ(control.hybridCells.size(), c.keepsCut ? 1u : 0u) << c.spansBoth << c.excluded;
    }
}

// Cells 0 to 3 lie along x, all in the volume of the first object; cell 1 is cut by that object, cell 2 by another.
// The volume of a body keeps the other's cut out of it; the zone of air about a moving object does not.
TEST(HybridCellCoupling, KeepsTheCutsOfOtherObjectsInTheZoneOfAMovingObject)
{
    for (const bool isZone : {false, true}) {
        StructuredGrid grid(Support::boxNodes({4, 1, 1}, {4, 1, 1}));
        Support::TestModelContext model;
        model.grid = &grid;
        VolumeRegion& volume = model.regions.topRegion().add<VolumeRegion>("Volume");
        volume.cells = {0, 1, 2, 3};
        volume.regionId = {7, 1};
        volume.partType = isZone ? PartType::MotionZone : PartType::None;
        model.regions.volumeRegions.push_back(&volume);
        model.regions.setGrid(grid);

        HybridCellSettings settings{.enabled = true};
        HybridCellCntrl control(model, settings);
        control.building = true;
        for (const int surface : {0, 1}) {
            HybridCell& record = control.hybridCells.emplace_back();
            record.cell = 1 + surface;
            record.surface = surface;
            record.wallNormal = {0, 0, 1};
            control.objectSurfaces.emplace_back();
        }
        control.objectSurfaceIds = {{7, 1}, {8, 1}};
        control.rebuildCellIndex();

        control.coupleHybridCells();
        ASSERT_FALSE(control.hybridCells.empty()) << isZone;
        EXPECT_EQ(control.hybridCells.back().surface, isZone ? 1 : 0) << isZone;
    }
}

// Cells 0, 1 and 2 lie along x. Cell 1 is hosted by cell 0, towards which its side is 60 % open; its side towards 2
// is closed. In one air space or in two (0 and 2 apart) the hosted cell belongs to that of cell 0.
TEST(HybridCellCoupling, GivesAHostedCellTheAirSpaceOfItsOtherPartCell)
{
    for (const bool twoSpaces : {false, true}) {
        MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
        grid.dummyCells().set(1);
        Support::TestModelContext model;
        model.grid = &grid;
        model.spaces.useMultipleReferenceTemperatures = true;
        for (const std::vector<int>& cells :
             twoSpaces ? std::vector<std::vector<int>>{{0}, {2}} : std::vector<std::vector<int>>{{0, 2}})
            model.spaces.solutionRegions.emplace_back(std::make_unique<SolutionRegion>())->cells = cells;
        model.regions.setGrid(grid);
        HybridCellSettings settings{.enabled = true, .useHybridCellRegions = false};
        HybridCellCntrl control(model, settings);
        HybridCell& record = control.hybridCells.emplace_back();
        record.cell = 1;
        record.otherPartCell = 0;
        record.surface = 0;
        record.wallNormal = {1, 0, 0};
        record.objectAreaFractions.fill(1);
        record.objectAreaFractions[sideIndex(0, lowSide)] = 0.4;
        control.objectSurfaces.emplace_back();
        control.rebuildCellIndex();

        control.coupleHybridCells();
        const int between = grid.faceBetweenCells(0, 1);
        ASSERT_GE(between, 0);
        EXPECT_TRUE(grid.isFaceOpen(between));
        EXPECT_FLOAT_EQ(grid.openAreaFractions()[between], 0.6f) << "spaces: " << (twoSpaces ? 2 : 1);
        if (twoSpaces) {
            EXPECT_THAT(model.spaces.solutionRegions[0]->directionFaces[0], ElementsAre(between));
            EXPECT_THAT(model.spaces.solutionRegions[1]->directionFaces[0], testing::IsEmpty());
        }
    }
}

// Cells of 1 m in a layer of 3 by 3. The wall of an object covers three sides of the centre cell 4: its step towards
// cell 5, which lies inside the object, and its sides towards cells 1 and 7, which the object cuts with 0.8 and 0.9 m²
// of its wall. With the cuts, 2.7 of the 3 m² on which the wall's friction acts are wetted. Where cell 5 is a halo
// cell, held by the process beside, the step is still counted here, where its air cell is: no other process counts
// it, and the friction must not depend on where the grid is cut.
TEST(HybridCellCoupling, CountsTheWettedStepTowardsAHaloCellOnTheProcessOfItsAirCell)
{
    for (const bool isHalo : {false, true}) {
        MultiLevelGrid grid = Support::boxGrid({3, 3, 1}, {3, 3, 1});
        grid.solidCells().set(5);
        grid.haloCells().set(5, isHalo);
        Support::TestModelContext model;
        model.grid = &grid;
        auto& object = model.regions.topRegion().add<CompositeRegion>("Object");
        auto& wall = object.add<FaceRegion>("Wall");
        object.regionId = wall.regionId = {7, 1};
        for (const int across : {1, 5, 7}) {
            const int face = grid.faceBetweenCellsAnyOrder(4, across);
            ASSERT_GE(face, 0);
            wall.AddFace(face, 4);
        }
        model.regions.numberRegions();
        model.regions.setGrid(grid);

        HybridCellSettings settings{.enabled = true, .adjustFriction = true};
        HybridCellCntrl control(model, settings);
        for (const auto& [cell, area] : {std::pair{1, 0.8}, {7, 0.9}}) {
            HybridCell& record = control.hybridCells.emplace_back();
            record.cell = cell;
            record.surface = 0;
            record.wallArea = area;
            grid.hybridCells().set(cell);
        }
        control.objectSurfaces.emplace_back();
        control.objectSurfaceIds = {{7, 1}};
        control.rebuildCellIndex();

        control.adjustCompositeFriction();
        EXPECT_FLOAT_EQ(wall.scaleA, 0.9f) << (isHalo ? "towards a halo cell" : "on one process");
    }
}

// Cells 0 and 1 lie along x; the high face of 1 is the domain's edge.
TEST(HybridCellsOfTheModel, OpenTheHighFacesOfTheirCellsOnTheStructuredGridUpToItsEdge)
{
    struct Case {
        double lowCellsHigh, highCellsLow, highCellsHigh;
        float inner, edge;
    };
    const Case cases[] = {
        {0.3, 0.5, 0.4, 0.7f, 0.6f}, // the face between them takes the smaller share
        {0, 0.5, 1, 1, 0},           // a share of 0 leaves the face alone
    };
    for (const Case& c : cases) {
        StructuredGrid grid(Support::boxNodes({2, 1, 1}));
        Support::TestModelContext model;
        model.grid = &grid;
        HybridCellSettings settings{.enabled = true};
        HybridCellCntrl control(model, settings);
        for (const int cell : {0, 1}) {
            HybridCell& record = control.hybridCells.emplace_back();
            record.cell = cell;
            record.wallNormal = {0, 0, 1};
        }
        control.hybridCells[0].objectAreaFractions[sideIndex(0, highSide)] = c.lowCellsHigh;
        control.hybridCells[1].objectAreaFractions[sideIndex(0, lowSide)] = c.highCellsLow;
        control.hybridCells[1].objectAreaFractions[sideIndex(0, highSide)] = c.highCellsHigh;
        control.rebuildCellIndex();
        grid.openSides[sideIndex(0, highSide)].set(1); // an opening

        control.applyToStructuredGrid();
        EXPECT_FLOAT_EQ(grid.openAreaFractions[0][0], c.inner) << &c - cases;
        EXPECT_FLOAT_EQ(grid.openAreaFractions[0][1], c.edge) << &c - cases;
        EXPECT_EQ(grid.isOpenSide(1, 0, highSide), c.edge > 0) << &c - cases;
    }
}

} // namespace
