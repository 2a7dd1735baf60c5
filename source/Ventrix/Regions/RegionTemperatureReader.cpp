#include "Ventrix/Regions/RegionTemperatureReader.h"

#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableNames.h"

namespace Ventrix {

bool RegionTemperatureReader::requestStep(const ProjectData::ProjectStore& store, int step,
                                          const NameSet* variableNames)
{
    if (!readFunction)
        return false;
    if ((variableNames && !variableNames->contains(VariableNames::temperature)) || loadedStep_ == step)
        return true;

    loadedStep_.reset();
    if (readFunction(step >= currentStep ? store.getRegTemperatureFileName(step) : std::string()))
        loadedStep_ = step;
    return loadedStep_.has_value();
}

} // namespace Ventrix
