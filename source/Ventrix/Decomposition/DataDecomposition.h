#pragma once

#include "Ventrix/Decomposition/Domain.h"

#include <memory>

namespace Ventrix {

class ModelContext;
struct DecompositionSettings;

/// Divides a model's grid among the ranks. It does what depends on the kind of grid; everything that lives on the grid
/// is cut and merged through the `Domain`s that it gives.
class DataDecomposition {
public:
    /// The one for the model's grid. The settings record how the grid is cut.
    static std::unique_ptr<DataDecomposition> create(ModelContext& model, DecompositionSettings& settings);
    virtual ~DataDecomposition() = default;

    /// Decides which cells each rank owns. The model must be initialised.
    virtual void partition(int domainCount) = 0;
    /// After `partition`: makes a domain with its grid, and writes the files of the grid into its store, which exists.
    virtual Domain cutDomain(int rank) = 0;
    /// Recovers a domain, without its grid, from its store.
    virtual Domain readDomain(int rank) const = 0;

protected:
    DataDecomposition(ModelContext& owner, DecompositionSettings& chosen) : model(owner), settings(chosen) {}

    Domain emptyDomain(int rank, DomainType type) const;
    void writeGridAndBuffers(const Domain& domain) const;
    /// The values of a result field that shows the decomposition, zeroed; empty when the model has no such field.
    std::span<float> displayField(std::string_view name) const;

    ModelContext& model;
    DecompositionSettings& settings;
};

} // namespace Ventrix
