#include "Foundation/CFDProgress/AdditionalCFDProgress.h"

namespace CFDProgress {

std::unique_ptr<Tools::Progress::AdditionalProgressAbstract> AdditionalCFDProgress::clone() const
{
    return std::make_unique<AdditionalCFDProgress>(*this);
}

bool AdditionalCFDProgress::isValid() const
{
    const bool hasMonitors = data_.validMonitorData && !data_.monitorValues.empty() &&
                             data_.monitorValues.size() == header_.monitorInfos.size();
    const bool hasResiduals = !data_.residuals.empty() && data_.residuals.size() == header_.variableNames.size();
    return hasMonitors || hasResiduals;
}

} // namespace CFDProgress
