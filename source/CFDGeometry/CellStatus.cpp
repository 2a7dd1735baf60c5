#include "CFDGeometry/CellStatus.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

std::unique_ptr<CellStatus> CellStatus::create(Use use, CellNumber total, int expected)
{
    if (use.forRefinedCells && use.firstLevel)
        return std::make_unique<NullCellStatus>(total);

    constexpr std::int64_t largestBitFieldBytes = std::int64_t{1} << 30;
    const std::int64_t bitFieldBytes = total / 8;
    const std::int64_t sortedVectorBytes = std::int64_t{sizeof(CellNumber)} * expected;
    if (bitFieldBytes < (use.countUnknown ? largestBitFieldBytes : sortedVectorBytes))
        return std::make_unique<FullFieldCellStatus>(total);
    if (use.countUnknown)
        return std::make_unique<SetCellStatus>(total);
    return std::make_unique<SortedVectorCellStatus>(total, expected);
}

void CellStatus::addCells(std::span<const CellNumber> list)
{
    for (CellNumber cell : list)
        insert(cell);
}

std::unique_ptr<CellStatus> NullCellStatus::clone() const
{
    return std::make_unique<NullCellStatus>(*this);
}

std::unique_ptr<CellStatus> FullFieldCellStatus::clone() const
{
    return std::make_unique<FullFieldCellStatus>(*this);
}

void FullFieldCellStatus::insert(CellNumber cell)
{
    if (!isAllocated(cell))
        bits_.resize(total());
    bits_.set(cell);
}

void FullFieldCellStatus::erase(CellNumber cell)
{
    if (isAllocated(cell))
        bits_.reset(cell);
}

std::vector<CellNumber> FullFieldCellStatus::cells() const
{
    std::vector<CellNumber> list;
    list.reserve(bits_.count());
    bits_.forEachSet([&](std::size_t cell) { list.push_back(static_cast<CellNumber>(cell)); });
    return list;
}

SortedVectorCellStatus::SortedVectorCellStatus(CellNumber total, int expected) : CellStatus(total)
{
    cells_.reserve(std::max(expected, 0));
}

void SortedVectorCellStatus::finalise()
{
    std::ranges::sort(cells_);
    cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
    finalised_ = true;
}

void SortedVectorCellStatus::clear()
{
    cells_.clear();
    finalised_ = true;
}

std::unique_ptr<CellStatus> SortedVectorCellStatus::clone() const
{
    return std::make_unique<SortedVectorCellStatus>(*this);
}

bool SortedVectorCellStatus::contains(CellNumber cell) const
{
    if (!finalised_)
        throw std::runtime_error("No query available in unfinalised SortedVectorCellStatus");
    return std::ranges::binary_search(cells_, cell);
}

void SortedVectorCellStatus::insert(CellNumber cell)
{
    cells_.push_back(cell);
    finalised_ = false;
}

void SortedVectorCellStatus::erase(CellNumber)
{
    throw std::runtime_error("No unset available in SortedVectorCellStatus");
}

std::int64_t SortedVectorCellStatus::count() const
{
    if (!finalised_)
        throw std::runtime_error("No cell count available from unfinalised SortedVectorCellStatus");
    return std::ssize(cells_);
}

std::vector<CellNumber> SortedVectorCellStatus::cells() const
{
    if (!finalised_)
        throw std::runtime_error("No cell list available from unfinalised SortedVectorCellStatus");
    return cells_;
}

void SortedVectorCellStatus::addCells(std::span<const CellNumber> list)
{
    cells_.assign(list.begin(), list.end());
    finalised_ = true;
}

std::unique_ptr<CellStatus> SetCellStatus::clone() const
{
    return std::make_unique<SetCellStatus>(*this);
}

void SetCellStatus::insert(CellNumber cell)
{
    constexpr std::int64_t bitsPerTreeNode = 256;
    cells_.insert(cell);
    dense_ = dense_ || count() * bitsPerTreeNode > total();
}

} // namespace CFDGeometry
