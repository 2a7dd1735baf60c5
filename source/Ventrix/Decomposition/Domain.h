#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace Ventrix {

/// One rank's share of a model: its own cells and their halo, in the order of the model's numbering.
struct Domain {
    int rank;
    ProjectData::ProjectStore store;
    std::vector<int> cells{}; ///< the model's number of each cell
    std::vector<int> faces{}; ///< and of each face
    BitSet haloCells{};
    BitSet ownedFaces{}; ///< the inner faces of its own cells; multi-level grid only
    ParallelCntrl parallel{};
    std::unique_ptr<ComputationalGrid> grid{}; ///< only while the domain is being cut

    int cellCount() const { return static_cast<int>(cells.size()); }

    /// Its values of an array over the model's cells, or faces. An empty array stays empty.
    template <class Values>
    auto cutCellValues(const Values& model) const
    {
        return cut(model, cells);
    }
    template <class Values>
    auto cutFaceValues(const Values& model) const
    {
        return cut(model, faces);
    }

    /// The reverse, for the values that this domain owns. Throws when `own` is not of this domain. A halo cell is
    /// left to its owner, where letting the last domain write every cell it holds would put a neighbour's copy, one
    /// exchange old, in place of the owner's value.
    template <class Own, class Values>
    void mergeCellValues(const Own& own, Values&& model) const
    {
        merge(own, model, cells, [&](std::size_t cell) { return !haloCells[cell]; });
    }
    template <class Own, class Values>
    void mergeFaceValues(const Own& own, Values&& model) const
    {
        merge(own, model, faces, [&](std::size_t face) { return ownedFaces[face]; });
    }

    /// `cause`, when given, says what did not fit, as the reader found it.
    [[noreturn]] void failToFit(const std::string& cause = {}) const
    {
        throw std::runtime_error("The distributed data set " + store.getName() + " does not fit the model!\n" + cause);
    }

private:
    template <class Values>
    auto cut(const Values& model, const std::vector<int>& items) const
    {
        std::vector<typename Values::value_type> own;
        if (model.empty() || items.empty())
            return own;
        if (items.back() >= std::ssize(model))
            failToFit();
        own.reserve(items.size());
        for (const int item : items)
            own.push_back(model[item]);
        return own;
    }

    template <class Own, class Values, class Owns>
    void merge(const Own& own, Values& model, const std::vector<int>& items, Owns owns) const
    {
        if (own.size() != items.size() || (!items.empty() && items.back() >= std::ssize(model)))
            failToFit();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (owns(i))
                model[items[i]] = own[i];
    }
};

/// For each of `count` numbers, its position in `items`, or -1.
std::vector<int> positionsIn(std::span<const int> items, int count);

/// The domain's number of each cell and face of the model, or -1.
struct DomainNumbering {
    DomainNumbering(const Domain& domain, const ComputationalGrid& modelGrid);

    std::vector<int> cells;
    std::vector<int> interiorCells; ///< without the halo
    std::vector<int> faces;

    Renumbering renumbering() const { return {cells, interiorCells, faces}; }
};

} // namespace Ventrix
