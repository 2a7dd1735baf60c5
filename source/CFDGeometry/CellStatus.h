#pragma once

#include "Foundation/BitSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace CFDGeometry {

/// The number of a cell within its level: (k ny + j) nx + i. A level may have billions, of which few are used.
using CellNumber = std::int64_t;

/// The cells of one level that have a given status. The kinds differ in the memory they need.
class CellStatus {
public:
    /// What `create` needs to know to choose a kind.
    struct Use {
        bool firstLevel = false;
        bool forRefinedCells = false;
        bool countUnknown = false;
    };

    /// The smallest kind of set for about `expected` of a level's `total` cells.
    static std::unique_ptr<CellStatus> create(Use use, CellNumber total, int expected);

    virtual ~CellStatus() = default;

    virtual void reserve(std::uint64_t /*count*/) {}
    /// Ends a run of insertions; a sorted vector answers no query before it.
    virtual void finalise() {}
    virtual void clear() = 0;
    virtual std::unique_ptr<CellStatus> clone() const = 0;
    /// Whether `erase` is available.
    virtual bool canUnset() const { return true; }
    /// Whether the set has grown so full that a bit field would be smaller.
    virtual bool isDense() const { return false; }
    virtual bool contains(CellNumber cell) const = 0;
    virtual void insert(CellNumber cell) = 0;
    virtual void erase(CellNumber cell) = 0;
    virtual std::int64_t count() const = 0;
    /// In ascending order.
    virtual std::vector<CellNumber> cells() const = 0;
    virtual void addCells(std::span<const CellNumber> list);

    /// The number of cells of the level.
    CellNumber total() const { return total_; }

protected:
    explicit CellStatus(CellNumber total) : total_(total) {}
    CellStatus(const CellStatus&) = default;

private:
    CellNumber total_;
};

/// Always empty.
class NullCellStatus final : public CellStatus {
public:
    explicit NullCellStatus(CellNumber total) : CellStatus(total) {}

    void clear() override {}
    std::unique_ptr<CellStatus> clone() const override;
    bool contains(CellNumber) const override { return false; }
    void insert(CellNumber) override {}
    void erase(CellNumber) override {}
    std::int64_t count() const override { return 0; }
    std::vector<CellNumber> cells() const override { return {}; }
};

/// One bit for each cell of the level, allocated at the first insertion.
class FullFieldCellStatus final : public CellStatus {
public:
    explicit FullFieldCellStatus(CellNumber total) : CellStatus(total) {}

    void reserve(std::uint64_t count) override { bits_.resize(count); }
    void clear() override { bits_.clear(); }
    std::unique_ptr<CellStatus> clone() const override;
    bool contains(CellNumber cell) const override { return isAllocated(cell) && bits_[cell]; }
    void insert(CellNumber cell) override;
    void erase(CellNumber cell) override;
    std::int64_t count() const override { return static_cast<std::int64_t>(bits_.count()); }
    std::vector<CellNumber> cells() const override;

private:
    bool isAllocated(CellNumber cell) const { return static_cast<std::size_t>(cell) < bits_.size(); }

    BitSet bits_;
};

/// Eight bytes for each entry. Used in three phases: insert, finalise, query.
class SortedVectorCellStatus final : public CellStatus {
public:
    SortedVectorCellStatus(CellNumber total, int expected);

    void reserve(std::uint64_t count) override { cells_.reserve(count); }
    void finalise() override;
    void clear() override;
    std::unique_ptr<CellStatus> clone() const override;
    bool canUnset() const override { return false; }
    bool contains(CellNumber cell) const override;
    void insert(CellNumber cell) override;
    void erase(CellNumber cell) override;
    std::int64_t count() const override;
    std::vector<CellNumber> cells() const override;
    /// Replaces the content; `list` is ascending and has no repeats.
    void addCells(std::span<const CellNumber> list) override;

private:
    std::vector<CellNumber> cells_;
    bool finalised_ = true;
};

/// A tree node for each entry: for levels too large for a bit field, when the number of entries is not known.
class SetCellStatus final : public CellStatus {
public:
    explicit SetCellStatus(CellNumber total) : CellStatus(total) {}

    void clear() override { cells_.clear(); }
    std::unique_ptr<CellStatus> clone() const override;
    bool isDense() const override { return dense_; }
    bool contains(CellNumber cell) const override { return cells_.contains(cell); }
    void insert(CellNumber cell) override;
    void erase(CellNumber cell) override { cells_.erase(cell); }
    std::int64_t count() const override { return std::ssize(cells_); }
    std::vector<CellNumber> cells() const override { return {cells_.begin(), cells_.end()}; }

private:
    std::set<CellNumber> cells_;
    bool dense_ = false;
};

} // namespace CFDGeometry
