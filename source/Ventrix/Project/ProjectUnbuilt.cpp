#include "Foundation/FeatureNotBuilt.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <initializer_list>

namespace Ventrix {
namespace {

struct Switch {
    bool on;
    const char* feature;
};

void refuse(std::initializer_list<Switch> switches)
{
    for (const auto& [on, feature] : switches)
        if (on)
            featureNotBuilt(feature);
}

} // namespace

void Project::RefuseUnbuiltFeatures() const
{
    refuseUnbuiltModelFiles();
    refuse({
        {settings_.allowMovingGeometries, "Moving geometry"},
    });
}

/// These have files of their own: a model with one of them can be neither read nor saved whole.
void Project::refuseUnbuiltModelFiles() const
{
    refuse({
        {features_->hybridCells.enabled, "Solving on hybrid cells"},
    });
}

} // namespace Ventrix
