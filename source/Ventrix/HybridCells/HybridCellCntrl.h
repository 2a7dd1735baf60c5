#pragma once

#include "Ventrix/HybridCells/HybridCell.h"
#include "Ventrix/HybridCells/HybridCellSettings.h"
#include "Ventrix/Regions/HybridCellRegion.h"

#include <map>

namespace Ventrix {

class ModelContext;
class MultiLevelGrid;

/// An extra face that lets air pass a cell which is not solved.
struct SplitFace {
    int face = -1; ///< the face of the grid that it stands in for
    int lowCell = -1;
    int highCell = -1;
    int newFace = -1;
    float area = 0; ///< m², all of it open

    bool operator==(const SplitFace&) const = default;
};

/// What the multi-level grid does with the open sides of the cells that it does not solve.
struct SplitFaceLists {
    std::array<std::vector<SplitFace>, 3> splitFaces; ///< by axis; numbered in this order after the grid's own
    std::vector<std::pair<int, float>> extendedFaces; ///< a face, and its open fraction with what it takes over
    std::vector<int> highLowFaces;                    ///< the split faces whose high cell has the lower number
    std::vector<std::vector<int>> duplicateSets;      ///< faces that join the same two cells

    bool operator==(const SplitFaceLists&) const = default;
};

/// Owns the cells that the surfaces of objects cut, and opens the grid's faces as far as those surfaces leave them.
///
/// The data are *built* once, on one process: records are validated, given their other parts, and written. A solve only
/// reads and applies them. A *hosted* cell is one whose centre lies in the object: the structured grid solves its air
/// all the same, and the multi-level grid hands its open sides to its other part.
class HybridCellCntrl : public SplitFaceLists {
public:
    HybridCellCntrl(ModelContext& project, const HybridCellSettings& given) : settings(given), project_(project) {}

    const HybridCellSettings& settings;
    bool building = false;
    /// Every cell's momentum flux takes the open-fraction weighted mean of its two velocities, as a cut cell's does.
    /// No settings record holds it: it is off unless a caller turns it on.
    bool allCellsHybrid = false;

    std::vector<HybridCell> hybridCells;
    std::map<int, std::vector<int>> cellIndex; ///< the positions of each cell's records, ascending
    std::vector<TriangularMeshSurface> objectSurfaces;
    std::vector<RegionId> objectSurfaceIds; ///< the object of each surface
    std::vector<int> hostedCells;           ///< positions of records
    std::vector<double> hostedValues;       ///< a field's values at the hosted cells, kept by the gather
    std::vector<int> smallGapCells;
    std::vector<std::pair<int, int>> mergeTargets; ///< a tiny record, and the cell beside it
    /// Working values of the split faces, five lists of one value for each split face of each axis. The first holds
    /// the axis of the velocity component of that axis, the others start at 0.
    std::array<std::array<std::vector<int>, 3>, 5> splitFaceValues;
    /// Structured grid: the walls of each surface, unless the model has regions of its own for them.
    std::vector<std::unique_ptr<HybridCellRegion>> ownCellRegions;

    // ---- The lists (HybridCellCntrl.cpp)

    bool buildsOwnRegions() const { return settings.enabled && !settings.useHybridCellRegions; }
    ComputationalGrid& grid() const;
    /// Null for a cell without one.
    HybridCell* firstRecordOf(int cell);
    std::vector<CFDGeometry::Triangle> trianglesOf(const HybridCell& record) const;
    void clear();
    void rebuildCellIndex();
    void removeInactiveHybridCells();
    /// Takes the part of a model that lies in a domain, and returns each of the model's records' new position, or -1.
    std::vector<int> copyForDomain(const HybridCellCntrl& source, const Renumbering& map);
    /// Gives each hosted cell the value of its other part.
    template <class T>
    void copyLinkedCellValues(std::span<T> values) const
    {
        for (const int position : hostedCells)
            if (const HybridCell& record = hybridCells[position]; record.otherPartCell >= 0)
                values[record.cell] = values[record.otherPartCell];
    }
    void copyLinkedCellValues(std::span<float> values) const { copyLinkedCellValues<float>(values); }
    /// Keeps the values of a cell field at the hosted cells, so that the scatter can put them back after the field was
    /// changed there for a while. They are kept as doubles, not as whole numbers: the matrices keep their float fields
    /// of values and of work here too, which whole numbers would cut.
    template <class T>
    void gatherHybridCellValues(std::span<const T> field)
    {
        hostedValues.resize(hostedCells.size());
        for (std::size_t i = 0; i < hostedCells.size(); ++i)
            hostedValues[i] = static_cast<double>(field[hybridCells[hostedCells[i]].cell]);
    }
    template <class T>
    void scatterHybridCellValues(std::span<T> field) const
    {
        for (std::size_t i = 0; i < hostedCells.size() && i < hostedValues.size(); ++i)
            field[hybridCells[hostedCells[i]].cell] = static_cast<T>(hostedValues[i]);
    }
    /// Gives the model's hybrid cell regions their records. Throws for an item that names none.
    void attachRegions();

    // ---- Preparation (HybridCellPreparation.cpp)

    void prepareHybridCells();
    /// For a model whose hybrid cell regions are its own, on a structured grid.
    void applyToStructuredGrid();
    void markHybridCellsOnGrid();
    void computeEffectiveWallDistances();

    // ---- Coupling (HybridCellCoupling.cpp)

    void coupleHybridCells();
    /// Lets the resistances of a structured grid cover the hosted cells beside them.
    void extendRegionsToHybridCells();
    /// Scales the friction of each object's stair steps towards that of its true area. Collective.
    void adjustCompositeFriction();

    // ---- Split faces (SplitFaces.cpp). Multi-level grid only.

    int splitFaceCount() const;
    /// The face that the split face at this position stands in for; -1 beyond them.
    int splitFaceIndex(int position) const;
    void generateSplitFaces();
    /// Appends them to the grid's faces, unless it has them, and tells it how many they are.
    void addSplitFacesToConnectivity();
    /// Moves the values of each duplicate set to its first face, in both arrays.
    void mergeDuplicateFaceValues(std::span<double> a, std::span<double> b) const;

    // ---- Files (HybridCellFiles.cpp). All throw when they fail; only the split faces may be missing.

    void readHybridCellsFile(const std::string& path);
    void writeHybridCellsFile(const std::string& path) const;
    void readObjectSurfaces(const std::string& path);
    void writeObjectSurfaces(const std::string& path) const;
    void readSplitFaces(const std::string& path);
    void writeSplitFaces(const std::string& path, const ComputationalGrid& faceGrid) const;
    /// Throws when something that was read names a cell, a face, a surface or a triangle that is not there.
    void checkIndices() const;

private:
    void markRegionHybridCells();
    void resolveSharedCells();
    void validate(HybridCell& record) const;
    void closeTinyGaps();
    void findMergeTargets();

    BitSet cellsToSkip(std::span<const int> labels) const;
    void chooseHybridCells(std::span<const int> labels);
    void findOtherPartCells();
    void applyFlowBoundaryFractions();
    void makeOwnRegions();

    void buildSplitFaceGroups(const MultiLevelGrid& levels);
    void sizeSplitFaceArrays();

    ModelContext& project_;
};

} // namespace Ventrix
