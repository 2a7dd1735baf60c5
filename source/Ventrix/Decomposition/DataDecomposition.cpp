#include "Ventrix/Decomposition/DataDecomposition.h"

#include "Ventrix/Decomposition/StructuredDataDecomposition.h"
#include "Ventrix/Decomposition/UnstructuredDataDecomposition.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

std::unique_ptr<DataDecomposition> DataDecomposition::create(ModelContext& model, DecompositionSettings& settings)
{
    if (model.GetComputationalGridPtr()->kind() == GridKind::MultiLevel)
        return std::make_unique<UnstructuredDataDecomposition>(model, settings);
    return std::make_unique<StructuredDataDecomposition>(model, settings);
}

Domain DataDecomposition::emptyDomain(int rank, DomainType type) const
{
    Domain domain{rank, model.GetStore().domainStore(rank)};
    domain.parallel.domainType = type;
    return domain;
}

void DataDecomposition::writeGridAndBuffers(const Domain& domain) const
{
    domain.grid->writeFile(domain.store.getGridFileName(), /*withConnectivity=*/true);
    domain.parallel.write(domain.store.getParallelSolverFileName(), model.settings().binaryOutput);
}

std::span<float> DataDecomposition::displayField(std::string_view name) const
{
    Variable* field = model.findVariable(name);
    if (!field)
        return {};
    field->resize(model.GetComputationalGridPtr()->cellCount());
    field->setAllValues(0);
    return field->floatValues();
}

} // namespace Ventrix
