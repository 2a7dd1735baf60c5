#include "RegionFixture.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Regions/NearestPoint.h"

#include <numeric>
#include <random>
#include <set>

namespace Ventrix {
namespace {

using testing::ElementsAre;
using Entries = std::set<std::pair<int, int>>;

/// Up to 40 numbers from a window that may or may not overlap that of another call.
std::set<int> randomNumbers(std::mt19937& random)
{
    std::set<int> numbers;
    const int first = random() % 60, width = 1 + random() % 60;
    for (int n = random() % 40; n > 0; --n)
        numbers.insert(first + random() % width);
    return numbers;
}

template <class Set, class Predicate>
Set where(Set set, Predicate keep)
{
    std::erase_if(set, [&](const auto& item) { return !keep(item); });
    return set;
}

std::vector<int> listOf(const std::set<int>& numbers)
{
    return {numbers.begin(), numbers.end()};
}

std::unique_ptr<FaceRegion> faceRegionOf(const Entries& entries)
{
    auto region = std::make_unique<FaceRegion>();
    for (const auto& [face, cell] : entries)
        region->AddFace(face, cell);
    return region;
}

TEST(SetOperations, VolumesAgreeWithStdSet)
{
    std::mt19937 random(1);
    for (int trial = 0; trial < 300; ++trial) {
        const std::set<int> a = randomNumbers(random), b = randomNumbers(random), c = randomNumbers(random);
        const auto common = listOf(where(a, [&](int cell) { return b.contains(cell); }));
        const auto onlyA = listOf(where(a, [&](int cell) { return !b.contains(cell); }));
        const auto onlyB = listOf(where(b, [&](int cell) { return !a.contains(cell); }));
        std::set<int> both = a;
        both.insert(b.begin(), b.end());

        VolumeRegion other("", listOf(b));
        const auto after = [&](void (Region::*operation)(const Region&), const Region& operand) {
            VolumeRegion region("", listOf(a));
            (region.*operation)(operand);
            return region.cells;
        };
        ASSERT_EQ(after(&Region::Subtract, other), onlyA);
        ASSERT_EQ(after(&Region::IntersectRegion, other), common);
        ASSERT_EQ(after(&Region::AddRegion, other), listOf(both));

        CompositeRegion object;
        object.add<VolumeRegion>("", listOf(b));
        object.add<CompositeRegion>().add<VolumeRegion>("", listOf(c));
        ASSERT_EQ(after(&Region::Subtract, object),
                  listOf(where(a, [&](int cell) { return !b.contains(cell) && !c.contains(cell); })));

        VolumeRegion region("", listOf(a));
        ASSERT_EQ(region.IntersectsRegion(other), !common.empty());
        const bool move = trial % 2;
        const auto split = region.IntersectAndSplit(other, move);
        ASSERT_EQ(split != nullptr, !common.empty());
        ASSERT_TRUE(!split || (split->cells == common && split->cellFlags.count() == common.size()));
        ASSERT_EQ(region.cells, onlyA);
        ASSERT_EQ(other.cells, move ? onlyB : listOf(b));
    }
}

TEST(SetOperations, FacesAgreeWithStdSet)
{
    std::mt19937 random(2);
    // A face may be listed from both its sides, and cell numbers do not follow face numbers.
    const auto entriesOf = [&](const std::set<int>& numbers) {
        Entries entries;
        for (const int face : numbers)
            for (int n = 0; n < 2; ++n)
                entries.emplace(face, (face * 37 + random() % 2) % 120);
        return entries;
    };
    for (int trial = 0; trial < 300; ++trial) {
        const std::set<int> otherFaces = randomNumbers(random), cells = randomNumbers(random);
        const Entries a = entriesOf(randomNumbers(random)), b = entriesOf(otherFaces);
        Entries both = a;
        both.insert(b.begin(), b.end());
        const auto other = faceRegionOf(b);
        const VolumeRegion volume("", listOf(cells));
        CompositeRegion object;
        object.add<CompositeRegion>().AddMember(faceRegionOf(b));
        const auto inOther = [&](const auto& entry) { return otherFaces.contains(entry.first); };
        const auto inVolume = [&](const auto& entry) { return cells.contains(entry.second); };

        const std::tuple<void (Region::*)(const Region&), const Region*, Entries> cases[] = {
            {&Region::Subtract, other.get(), where(a, std::not_fn(inOther))},
            {&Region::Subtract, &object, where(a, std::not_fn(inOther))},
            {&Region::Subtract, &volume, where(a, std::not_fn(inVolume))},
            {&Region::IntersectRegion, other.get(), where(a, inOther)},
            {&Region::IntersectRegion, &volume, where(a, inVolume)},
            {&Region::IntersectRegion, &object, a},
            {&Region::AddRegion, other.get(), both}};
        for (const auto& [operation, operand, expected] : cases) {
            const auto region = faceRegionOf(a);
            (*region.*operation)(*operand);
            ASSERT_TRUE(region->HasSameItems(*faceRegionOf(expected))) << "trial " << trial;
        }

        const auto region = faceRegionOf(a);
        ASSERT_EQ(region->IntersectsRegion(*other), !where(a, inOther).empty());
        ASSERT_EQ(region->IntersectsRegion(volume), !where(a, inVolume).empty());
        for (const auto& entry : both)
            ASSERT_EQ(region->FindFace(entry.first, entry.second, trial % 5 - 1),
                      a.contains(entry) ? std::distance(a.begin(), a.find(entry)) : -1);
    }
}

TEST(SetOperations, ExemptObjectsKeepTheirItemsAndLaterMembersClaimFacesFirst)
{
    CompositeRegion top;
    auto& early = *top.AddMember(faceRegionOf({{1, 0}, {2, 1}})).asFace();
    auto& object = top.add<CompositeRegion>();
    auto& late = *object.AddMember(faceRegionOf({{2, 1}, {3, 2}})).asFace();

    BitSet claimed(4);
    top.UpdateItemBits(claimed);
    EXPECT_TRUE(early.ownsFace(0) && !early.ownsFace(1) && late.ownsFace(0) && late.ownsFace(1));

    BitSet removed(3);
    removed.set(1);
    top.RemoveItems(removed, std::array<const Region*, 1>{&object});
    EXPECT_THAT(early.faces, ElementsAre(1));
    EXPECT_THAT(late.faces, ElementsAre(2, 3));
}

TEST(Renumbering, DataStaysWithItsItem)
{
    const std::vector<int> cellMap{5, -1, 3}, faceMap{9, -1, 7};
    const auto face = faceRegionOf({{0, 0}, {1, 1}, {2, 2}});
    face->faceTemperatures = {10, 11, 12};
    face->Reset({.cells = cellMap, .faces = faceMap});
    EXPECT_TRUE(face->HasSameItems(*faceRegionOf({{7, 3}, {9, 5}})));
    EXPECT_THAT(face->faceTemperatures, ElementsAre(12, 10));

    const auto orphan = faceRegionOf({{0, 0}, {1, 2}});
    EXPECT_EQ(Support::errorOf([&] { orphan->Reset({.cells = cellMap, .faces = faceMap}); }),
              "Missing face index in FaceRegion::Reset");

    VolumeRegion volume("", {0, 1, 2});
    volume.cellArrays = {{10, 11, 12}};
    volume.Reset({.cells = cellMap});
    const std::vector<int> children{20, 21, 22}, offsets{0, 0, 0, 0, 2, 2, 3};
    volume.ExpandItems({.cells = {children, offsets}});
    EXPECT_THAT(volume.cells, ElementsAre(22, 20, 21));
    EXPECT_THAT(volume.cellArrays[0], ElementsAre(10, 12, 12));
}

using GridChange = RegionFixture;

TEST_F(GridChange, AVolumeCountsItsFacesAgainstOtherCellsAndTheEdgeOfTheGrid)
{
    // Two cells of the first row: each has five sides that are not the other's, three of them on the edge.
    VolumeRegion& pair = top.add<VolumeRegion>("Pair", std::vector{0, 1});
    finish();
    EXPECT_EQ(pair.CountBoundaryFaces(), 10);
    pair.cellFlags = BitSet(2);
    pair.cellFlags.set(1);
    std::vector<int> between;
    pair.CollectFlagBoundaryFaces(between);
    EXPECT_THAT(between, testing::ElementsAre(grid.faceBetweenCells(0, 1)));
}

TEST_F(GridChange, MappingDropsFacesThatLoseEitherCell)
{
    FaceRegion& region = faces(top, "", {0, 1, 2, 3});
    std::vector<int> faceMap(grid.faceCount());
    std::iota(faceMap.rbegin(), faceMap.rend(), 0);
    const std::vector<int> cellMap{0, -1, 1, 2};
    region.MapItems({.cells = cellMap, .faces = faceMap}, grid);
    EXPECT_THAT(region.cells, testing::UnorderedElementsAre(0, 2));
    EXPECT_TRUE(std::ranges::is_sorted(region.faces));
}

TEST_F(GridChange, BothSidesOfAPlateLoseAFaceWhoseCellOnEitherSideGoes)
{
    // The plate lies between the first two cells of each row, and another process takes the second cell of the second.
    auto& plate = top.add<CompositeRegion>("Plate");
    plate.attach(context.add<GeometricalModellingLevel>());
    const FaceRegion& front = addSides(plate, "Front", grid, {0, 4}, 0, 1);
    const FaceRegion& back = addSides(plate, "Back", grid, {1, 5}, 0, 0);
    finish();
    std::vector<int> cellMap(grid.cellCount()), faceMap(grid.faceCount());
    std::iota(cellMap.begin(), cellMap.end(), 0);
    std::iota(faceMap.begin(), faceMap.end(), 0);
    cellMap[5] = -1;
    const std::vector<int> kept{front.faces[0]};
    top.Reset({.cells = cellMap, .faces = faceMap});
    EXPECT_EQ(front.faces, kept);
    EXPECT_EQ(back.faces, kept);
}

TEST_F(GridChange, ExpandedFacesTakeTheChildCellOnTheirOwnSide)
{
    // The whole grid replaces two cells, its halves, and the region is the face between them seen from the first.
    FaceRegion& expected = addSides(top, "", grid, {1, 5}, 0, 1);
    const std::vector<int> cells{0, 1, 4, 5, 2, 3, 6, 7}, cellOffsets{0, 4, 8};
    const std::vector<int> children{expected.faces[1], expected.faces[0]}, faceOffsets{0, 2};
    const auto region = faceRegionOf({{0, 0}});
    region->faceValues = {7};
    region->SetGrid(&grid);
    region->ExpandItems({{cells, cellOffsets}, {children, faceOffsets}});
    EXPECT_TRUE(region->HasSameItems(expected));
    EXPECT_THAT(region->faceValues, ElementsAre(7, 7));
}

TEST(NearestPoint, AgreesWithAFullSearchAlsoOnTies)
{
    std::mt19937 random(3);
    const auto latticePoint = [&] { return Point{double(random() % 12), double(random() % 12), double(random() % 2)}; };
    std::vector<Point> points(150);
    std::ranges::generate(points, latticePoint);
    const NearestPoint nearest(points);
    for (int trial = 0; trial < 500; ++trial) {
        const Point target = latticePoint() + Vector{0.5, 0, 0};
        const auto first = std::ranges::min_element(points, {}, [&](const Point& p) { return distance(p, target); });
        ASSERT_EQ(nearest.find(target), first - points.begin());
    }
    EXPECT_EQ(NearestPoint({}).find({}), -1);
}

} // namespace
} // namespace Ventrix
