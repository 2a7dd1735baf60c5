#pragma once

#include "Ventrix/Decomposition/DataDecomposition.h"
#include "Ventrix/Grid/StructuredGrid.h"

namespace Ventrix {

/// Cuts a structured grid into a lattice of boxes. A box has one layer of halo cells towards a lower neighbour, and two
/// towards an upper one, because a staggered velocity is kept at the low cell of its face.
class StructuredDataDecomposition final : public DataDecomposition {
public:
    StructuredDataDecomposition(ModelContext& owner, DecompositionSettings& chosen);

    void partition(int domainCount) override;
    Domain cutDomain(int rank) override;
    Domain readDomain(int rank) const override;

private:
    /// The first and the last cell along an axis.
    using Range = std::array<int, 2>;

    std::vector<Range> rangesWithHalo(int axis) const;
    /// Gives a domain that has its range its grid, cells, faces and halo.
    void layOut(Domain& domain) const;
    void addBuffer(Domain& domain, int axis, int side) const;
    void showDomains() const;
    Domain domainAt(int rank) const;

    const StructuredGrid& grid_;
    std::array<std::vector<Range>, 3> ranges_; ///< of the pieces along each axis, halo included
};

} // namespace Ventrix
