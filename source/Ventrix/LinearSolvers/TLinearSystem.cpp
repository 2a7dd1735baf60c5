#include "Ventrix/LinearSolvers/TLinearSystem.h"

#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Ventrix {
namespace {

void sortUnique(std::vector<int>& values)
{
    std::ranges::sort(values);
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

int positionIn(std::span<const int> sorted, int value)
{
    return static_cast<int>(std::ranges::lower_bound(sorted, value) - sorted.begin());
}

/// `localCell` is scratch over the parent's cells, -1 throughout before and after.
template <class T>
void buildLocalSystem(Subsystem<T>& part, const CFDGeometry::MGraph& parent, std::vector<int>& localCell)
{
    const int cells = static_cast<int>(part.cellMap.size());
    for (int cell = 0; cell < cells; ++cell)
        localCell[part.cellMap[cell]] = cell;
    for (int face = 0; face < parent.numberOfFaces(); ++face) {
        if (!parent.isInnerFace(face))
            continue;
        const int low = localCell[parent.faceLowCell[face]], high = localCell[parent.faceHighCell[face]];
        if (low >= 0 && high >= 0) {
            part.faceMap.push_back(face);
            part.graph.faceLowCell.push_back(low);
            part.graph.faceHighCell.push_back(high);
        }
    }
    part.isGhost.assign(cells, false);
    for (const int cell : part.haloCells)
        part.isGhost[localCell[cell]] = true;
    for (const int cell : part.cellMap)
        localCell[cell] = -1;

    if (cells > 0)
        part.graph.buildCellFaceLists(cells);
    part.system.setUp(part.graph);
    part.z.resize(cells);
    part.r.resize(cells);
}

} // namespace

template <class T>
void LinearSystemData<T>::resize(int cells, int faces)
{
    cells_ = cells;
    faces_ = faces;
    for (auto* vector : {&correction, &sp, &su})
        vector->assign(cells, T(0));
    for (std::vector<T>& block : cellBlocks_)
        if (!block.empty())
            block.assign(cells, T(0));
    for (std::vector<T>& block : faceBlocks_)
        if (!block.empty())
            block.assign(faces, T(0));
}

template <class T>
std::vector<T>& LinearSystemData<T>::cellBlock(std::size_t block)
{
    std::vector<T>& values = cellBlocks_.at(block);
    if (values.empty())
        values.assign(cells_, T(0));
    return values;
}

template <class T>
std::vector<T>& LinearSystemData<T>::faceBlock(std::size_t block)
{
    std::vector<T>& values = faceBlocks_.at(block);
    if (values.empty())
        values.assign(faces_, T(0));
    return values;
}

template <class T>
T LinearSystemData<T>::cellBlockValue(std::size_t block, int cell) const
{
    const std::vector<T>& values = cellBlocks_.at(block);
    return values.empty() ? T(0) : values[cell];
}

template <class T>
T LinearSystemData<T>::faceBlockValue(std::size_t block, int face) const
{
    const std::vector<T>& values = faceBlocks_.at(block);
    return values.empty() ? T(0) : values[face];
}

template <class T>
void LinearSystemData<T>::fill(T value)
{
    const std::size_t cells = correction.size();
    for (auto* vector : {&correction, &sp, &su}) {
        vector->resize(cells);
        forEachCell(AllCells{cells}, [values = vector->data(), value](std::size_t cell) { values[cell] = value; });
    }
}

template <class T>
void TLinearSystem<T>::setUp(const CFDGeometry::MGraph& graph)
{
    subsystems.clear();
    this->attachGraph(&graph);
    this->setCellCountAndAllocate(graph.numberOfCells());
    data.resize(this->cellCount(), this->faceCount());
}

template <class T>
void TLinearSystem<T>::copyValuesFrom(const TLinearSystem& other)
{
    this->ap = other.ap;
    this->aLow = other.aLow;
    this->aHigh = other.aHigh;
    data = other.data;
}

template <class T>
void TLinearSystem<T>::factorize()
{
    FaceMatrix<T>::factorize();
    updateSubsystems();
    for (const auto& part : subsystems)
        part->system.factorize();
}

template <class T>
void TLinearSystem<T>::solveFactorized(std::span<T> z, std::span<const T> r) const
{
    if (subsystems.empty())
        FaceMatrix<T>::solveFactorized(z, r);
    for (const auto& part : subsystems) {
        for (std::size_t cell = 0; cell < part->cellMap.size(); ++cell)
            part->r[cell] = r[part->cellMap[cell]];
        part->system.solveFactorized(part->z, part->r);
        for (std::size_t cell = 0; cell < part->cellMap.size(); ++cell)
            if (!part->isGhost[cell])
                z[part->cellMap[cell]] = part->z[cell];
    }
}

template <class T>
void TLinearSystem<T>::solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const
{
    if (subsystems.empty())
        FaceMatrix<T>::solveFactorizedAndAdd(z, r, x);
    else
        TMatrixData<T>::solveFactorizedAndAdd(z, r, x);
}

template <class T>
void TLinearSystem<T>::buildSubsystems(int parts, std::span<const int> cellPart)
{
    // A map of another length, or a part number outside 0 to parts - 1, would index past the list of parts: it is
    // refused with the graph's text for the same fault before anything is built.
    if (!this->graph() || std::ssize(cellPart) != this->cellCount() ||
        !std::ranges::all_of(cellPart, [=](int part) { return part >= 0 && part < parts; }))
        throw std::runtime_error("Inconsistent partition map!");
    const CFDGeometry::MGraph& graph = *this->graph();

    subsystems.resize(parts);
    for (auto& part : subsystems)
        part = std::make_unique<Subsystem<T>>();
    for (int cell = 0; cell < this->cellCount(); ++cell)
        subsystems[cellPart[cell]]->cellMap.push_back(cell);

    const auto touch = [&](int own, int ghost) {
        subsystems[cellPart[own]]->boundaryCells.push_back(own);
        subsystems[cellPart[own]]->haloCells.push_back(ghost);
    };
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
        if (graph.isInnerFace(face) && cellPart[low] != cellPart[high]) {
            touch(low, high);
            touch(high, low);
        }
    }

    std::vector<int> localCell(this->cellCount(), -1);
    for (const auto& part : subsystems) {
        sortUnique(part->boundaryCells);
        sortUnique(part->haloCells);
        part->cellMap.insert(part->cellMap.end(), part->haloCells.begin(), part->haloCells.end());
        std::ranges::sort(part->cellMap);
        buildLocalSystem(*part, graph, localCell);
    }
}

template <class T>
void TLinearSystem<T>::buildSubsystemExchange(int parts, std::span<const int> cellPart)
{
    if (parts != std::ssize(subsystems) || parts < 2)
        return;

    std::vector<std::map<int, ParallelCommBuffer>> links(parts);
    for (int part = 0; part < parts; ++part)
        for (const int cell : subsystems[part]->haloCells) {
            const int owner = cellPart[cell];
            links[part][owner].recvCellIndex.push_back(positionIn(subsystems[part]->cellMap, cell));
            links[owner][part].sendCellIndex.push_back(positionIn(subsystems[owner]->cellMap, cell));
        }

    // A part without neighbours gets a control too, so that it joins the global sums.
    for (int part = 0; part < parts; ++part) {
        ParallelCntrl& control = subsystems[part]->system.parallelCntrl.emplace();
        for (auto& [neighbour, buffer] : links[part]) {
            buffer.id = part;
            buffer.commId = neighbour;
            control.buffers.push_back(std::move(buffer));
        }
    }
}

template <class T>
void TLinearSystem<T>::updateSubsystems()
{
    for (const auto& part : subsystems) {
        TLinearSystem& local = part->system;
        for (std::size_t face = 0; face < part->faceMap.size(); ++face) {
            local.aLow[face] = this->aLow[part->faceMap[face]];
            local.aHigh[face] = this->aHigh[part->faceMap[face]];
        }
        for (std::size_t cell = 0; cell < part->cellMap.size(); ++cell) {
            const int source = part->cellMap[cell];
            const bool ghost = part->isGhost[cell];
            local.ap[cell] = ghost ? fixedCoefficient : this->ap[source];
            local.data.sp[cell] = ghost ? fixedCoefficient : data.sp[source];
            local.data.su[cell] = ghost ? 0 : data.su[source];
        }
    }
}

template struct LinearSystemData<float>;
template struct LinearSystemData<double>;
template class TLinearSystem<float>;
template class TLinearSystem<double>;

} // namespace Ventrix
