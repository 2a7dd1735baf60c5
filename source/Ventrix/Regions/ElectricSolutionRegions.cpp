// The connected bodies of conducting cells, with their terminals and their contacts.

#include "Ventrix/Attributes/Materials/Conductors.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"

namespace Ventrix {
namespace {

class ElectricRegionFinder {
public:
    explicit ElectricRegionFinder(SolutionRegionCntrl& control)
        : model(*control.project), regions(control.solutionRegions)
    {
    }

    void run()
    {
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            if (label[cell] < 0 && conducts(cell))
                fillFrom(cell);
            if (label[cell] >= 0) {
                std::vector<int>& cells = regions[label[cell]]->cells;
                position[cell] = static_cast<int>(cells.size());
                cells.push_back(cell);
            }
        }
        for (const auto& region : regions) {
            region->localCells = region->cells;
            region->cellValues.assign(region->cells.size(), 0);
            region->graph = grid.buildCellSetGraph(region->cells);
        }
        const RegionCntrl& lists = model.GetRegionCntrl();
        for (int index = 0; index < std::ssize(lists.electricalFaceRegions); ++index)
            addTerminal(*lists.electricalFaceRegions[index], index);
        for (int index = 0; index < std::ssize(lists.electricalResistanceFaceRegions); ++index)
            addContact(*lists.electricalResistanceFaceRegions[index], index);
    }

private:
    bool conducts(int cell) const
    {
        const Material* material = model.GetSolutionMatrix()->GetCellMaterial(cell);
        return grid.isSolidCell(cell) && !grid.isDummyCell(cell) && material && conductsElectricity(*material);
    }

    void fillFrom(int seed)
    {
        const auto number = static_cast<int>(regions.size());
        regions.push_back(std::make_unique<SolutionRegion>());
        regions.back()->number = label[seed] = number;
        for (std::vector<int> stack{seed}, neighbours; !stack.empty();) {
            neighbours.clear();
            grid.cellNeighbours(stack.back(), neighbours);
            stack.pop_back();
            for (const int cell : neighbours)
                if (cell >= 0 && label[cell] < 0 && conducts(cell)) {
                    label[cell] = number;
                    stack.push_back(cell);
                }
        }
    }

    /// A terminal that touches several conductors is one of each. Booked only with the body of its first face, it
    /// would leave the other bodies without the potential that it sets on them, and give that body's record the
    /// positions of cells that lie in another region.
    void addTerminal(const FaceRegion& terminal, int index)
    {
        for (int i = 0; i < terminal.size(); ++i) {
            const int face = terminal.faces[i], cell = terminal.cells[i];
            if (label[cell] < 0)
                throw std::runtime_error("Inconsistent electrical boundary. Object- " + terminal.pathName() +
                                         " Please contact customer support!\n");
            SolutionRegion& region = *regions[label[cell]];
            if (region.boundaryRegions.empty() || region.boundaryRegions.back() != index) {
                region.boundaryRegions.push_back(index);
                region.boundaryRecords.push_back({index});
            }
            SolutionRegion::BoundaryRecord& record = region.boundaryRecords.back();
            record.cells.push_back(position[cell]);
            record.items.push_back(sideIndex(grid.faceDirection(face), grid.faceSide(face, cell)));
            record.values.push_back(grid.faceAreaSeenFrom(face, cell));
        }
    }

    void addContact(const FaceRegion& contact, int index)
    {
        for (int i = 0; i < contact.size(); ++i) {
            const int face = contact.faces[i], cell = contact.cells[i];
            const bool isRepeated = i > 0 && contact.faces[i - 1] == face; // seen from its other side
            const int other = label[cell] < 0 || isRepeated ? -1 : grid.neighbourAcrossFace(face, cell);
            if (other < 0 || label[other] != label[cell])
                continue;
            SolutionRegion& region = *regions[label[cell]];
            if (region.resistanceRegions.empty() || region.resistanceRegions.back() != index) {
                region.resistanceRegions.push_back(index);
                region.facePairRecords.push_back({.tag = index});
            }
            region.facePairRecords.back().sideA.push_back(position[cell]);
            region.facePairRecords.back().sideB.push_back(position[other]);
        }
    }

    ModelContext& model;
    std::vector<std::unique_ptr<SolutionRegion>>& regions;
    const ComputationalGrid& grid = *model.GetComputationalGridPtr();
    std::vector<int> label = std::vector<int>(grid.cellCount(), -1);
    std::vector<int> position = label; ///< of each cell in its region
};

} // namespace

void SolutionRegionCntrl::createElectricSolutionRegions()
{
    clearSolutionRegions();
    if (!project)
        throw std::runtime_error("Please attach valid project! Failed to create flow solution regions!\n");
    ElectricRegionFinder(*this).run();
}

} // namespace Ventrix
