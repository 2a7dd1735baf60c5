// Combining the fixed flows of boundary regions that share faces.

#include "Ventrix/Attributes/Controls/CurveArrayControl.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <algorithm>

namespace Ventrix {

namespace {

bool hasGivenRate(const FixFlow& flow)
{
    return flow.option == FixFlowOption::FlowRate || flow.option == FixFlowOption::FlowRateAlternative;
}

bool hasMultiplier(const FixFlow& flow)
{
    const AttributeContext* context = flow.context();
    return context && (flow.fanControl() || context->find<CurveControl>(flow.transientCurve) ||
                       context->find<ValueControl>(flow.dllMultiplierIndex));
}

CurveArrayControl* curveArrayOf(const FixFlow& flow)
{
    if (flow.option != FixFlowOption::CurveArrayControl || !flow.context())
        return nullptr;
    return flow.context()->find<CurveArrayControl>(flow.curveControlIndex);
}

bool canAdd(const RegionCoupling* a, const RegionCoupling* b)
{
    return a && b && a->couplingType != RegionCoupling::Type::Displaced &&
           b->couplingType != RegionCoupling::Type::Displaced;
}

bool canAdd(const CurveControl* a, const CurveControl* b)
{
    return a && b && a->curve.sameAbscissas(b->curve) &&
           a->controlVariable.lookupType == b->controlVariable.lookupType &&
           a->controlVariable.sameRegions(b->controlVariable);
}

void addCoupling(RegionCoupling& sum, const RegionCoupling& other, float weight)
{
    for (std::size_t i = 0; i < other.coupledRegions.size(); ++i) {
        const auto listed = std::ranges::find(sum.coupledRegions, other.coupledRegions[i]);
        if (listed != sum.coupledRegions.end()) {
            sum.weights[listed - sum.coupledRegions.begin()] += weight * other.weights[i];
        } else {
            sum.coupledRegions.push_back(other.coupledRegions[i]);
            sum.weights.push_back(weight * other.weights[i]);
        }
    }
}

} // namespace

bool FixFlow::canMergeWith(const FixFlow& other) const
{
    // A mass flow and a volume flow do not add up, so the two kinds are never merged, whatever their sources.
    if (option != other.option || useMassFlow != other.useMassFlow || hasMultiplier(*this) || hasMultiplier(other))
        return false;
    const CurveArrayControl* curves = curveArrayOf(*this);
    return hasGivenRate(*this) || canAdd(coupling(), other.coupling()) ||
           canAdd(curveControl(), other.curveControl()) || (curves && curves->sameCurvesAs(curveArrayOf(other)));
}

void FixFlow::mergeFrom(const FixFlow& other, float weight)
{
    if (option != other.option)
        return;
    if (hasGivenRate(*this))
        flowValue += weight * other.flowValue;
    if (coupling() && other.coupling())
        addCoupling(*coupling(), *other.coupling(), weight);
    if (curveControl() && other.curveControl())
        curveControl()->curve.add(other.curveControl()->curve, weight);

    CurveArrayControl* sum = curveArrayOf(*this);
    const CurveArrayControl* added = curveArrayOf(other);
    if (sum && added)
        for (std::size_t i = 0; i < std::min(sum->curves.size(), added->curves.size()); ++i)
            sum->curves[i].curve.add(added->curves[i].curve, weight);
}

void FixFlow::scale(float factor)
{
    if (hasGivenRate(*this))
        flowValue *= factor;
    if (RegionCoupling* sources = coupling())
        for (float& weight : sources->weights)
            weight *= factor;
    if (CurveControl* control = curveControl())
        control->curve = control->curve.scaled(1, factor);
    if (CurveArrayControl* control = curveArrayOf(*this))
        for (auto& labelled : control->curves)
            labelled.curve = labelled.curve.scaled(1, factor);
}

} // namespace Ventrix
