#pragma once

#include "CFDGenerator/CaseBuilder.h"
#include "CFDGenerator/CasePlan.h"
#include "CFDGenerator/Schedule.h"

namespace Ventrix {
class CurveControl;
}

namespace CFDGenerator {

/// The case of a model while its translators build it.
class CaseAssembly : public CaseBuilder {
public:
    CaseAssembly(const ProjectData::ProjectStore& store, const GridLayout& layout, const CasePlan& casePlan);

    const CasePlan& plan;
    Findings findings;

    /// Runs the `build` step of every translator.
    void translate();

    /// Names the one region that stands for a part, and ties it to the entity. What the part has besides goes inside.
    static Label labelOf(const Part& part, int partType = Ventrix::PartType::None);
    /// The region with an entity's label, once it has been built; else null.
    Ventrix::Region* regionOf(const Entity& entity);

    /// The cells whose centres the part's shape holds.
    std::vector<int> cellsOf(const Part& part) const;
    /// The cell at a point; on the surface of a hollow body, the one beside it. Throws for a point inside such a body.
    int cellAt(const Point& point) const;

    /// A curve whose y are divided by `scale`, looked up at what its user passes.
    Ventrix::CurveControl& addCurve(const std::string& name, const EntityModel::Curve& points, double scale = 1);
    /// The index of a curve control that multiplies the schedule's value as time goes on; -1 for a constant.
    int addSchedule(const std::string& name, const Schedule& schedule);
    /// These two make the heats, or the fixed flows, at and below a region follow a schedule.
    void scheduleHeat(Ventrix::Region& object, const Schedule& schedule);
    void scheduleFlow(Ventrix::Region& object, const Schedule& schedule);

private:
    std::map<Ventrix::RegionId, Ventrix::Region*> objects_;
    std::size_t objectsListed_ = 0;
};

} // namespace CFDGenerator
