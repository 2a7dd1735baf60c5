#include "CFDGenerator/CasePlan.h"

#include "CFDGenerator/Placement.h"
#include "EntityModel/EntityFetcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

namespace CFDGenerator {

namespace {

/// Its group "Zoom In" gives a value.
bool describesZoomIn(const Entity& control)
{
    const EntityModel::Attribute* group = control.findAttribute(EntityModel::AttributePath("Zoom In"));
    const EntityModel::CompositeAttribute* members = group ? group->getComposite() : nullptr;
    return members && std::ranges::any_of(members->attributes(), [](const auto& member) { return member->isSet(); });
}

} // namespace

CasePlan::CasePlan(const Part& root, std::optional<std::vector<Side>> fed)
    : model(root), control(EntityModel::EntityFetcher::getSolutionControl(&root.getEntity())),
      fedSides(fed.value_or(std::vector<Side>()))
{
    if (!control)
        findings.critical(model.getEntity(), "Missing Object", "it has no Solution Control.");
    if (!findEnclosure() || !control)
        return;

    checkTypes();
    checkNeededValues();
    checkPlaces();
    if (const TypeRef kind = control->choice(Grid_Type_t); kind != TypeRef("Automatic")) {
        numerics.gridKind = kind == Structured_t ? Ventrix::GridKind::Structured : Ventrix::GridKind::MultiLevel;
        gridKindReason = control->describe() + " names it";
    }
    forEachTranslation(model, [&](const Translator& translator, const Part& part) {
        if (translator.plan)
            findings.guard(part.getEntity(), "Invalid Value", [&] { translator.plan(part, *this); });
    });
    // An object with a fault may be missing from the sums.
    if (findings.hasCritical() || (!fed && describesZoomIn(*control)))
        return;
    // The source's air comes and goes there, and brings its temperature.
    for (const Side side : fedSides)
        (physics.flow ? balances.addOpening(inside(domain, side).bounds)
                      : balances.addHeatSink(inside(domain, side).bounds));
    if (physics.flow)
        balances.checkAir(findings);
    if (physics.heat && !isTransient()) {
        balances.checkHeat(findings, domain);
        if (physics.flow)
            balances.checkStillAir(findings, control->choice("Radiation Model") != TypeRef("None"),
                                   physics.ambientTemperature);
    }
}

bool CasePlan::isTransient() const
{
    return control->isYes(Time_Varying_t);
}

void CasePlan::solveFor(const std::string& scalar)
{
    if (std::ranges::find(physics.scalars, scalar) == physics.scalars.end())
        physics.scalars.push_back(scalar);
}

void CasePlan::needGridKind(Ventrix::GridKind kind, const Entity& object, std::string_view why)
{
    if (!gridKindReason.empty())
        return;
    numerics.gridKind = kind;
    gridKindReason = object.describe() + " " + std::string(why);
}

bool CasePlan::findEnclosure()
{
    enclosure = solvedSpace(model);
    if (!enclosure)
        findings.critical(model.getEntity(), "Missing Object", "it has no Room or Test Chamber to be solved.");
    else
        findings.guard(enclosure->getEntity(), "Invalid Value", [&] { domain = bodyOf(*enclosure); });
    return enclosure && domain.volume() > 0;
}

void CasePlan::checkTypes()
{
    std::set<TypeRef> known;
    for (const Translator& translator : translators())
        known.insert(translator.type);
    for (const Part* part : modelledParts(model))
        if (part->getGeometry() && !known.contains(part->getType()))
            findings.warn(part->getEntity(), "Not Modelled", "objects of its type take no part in the solve.");
}

/// A needed value that a file holds emptied, as an edit could once leave it: the solve would take a processor emptied
/// of its power as one that gives off none. One that was never given stays what it was, no power.
void CasePlan::checkNeededValues()
{
    const std::function<void(const EntityModel::CompositeAttribute&, const Entity&)> walk =
        [&](const EntityModel::CompositeAttribute& group, const Entity& owner) {
            for (const auto& member : group.attributes()) {
                if (member->isNeeded() && member->isSet() && !member->isDefined())
                    findings.critical(owner, "Invalid Value",
                                      fmt::format("its {} is empty, and needs a value.", member->getType().getLabel()));
                if (const EntityModel::CompositeAttribute* inner = member->getComposite();
                    inner && member->getKind() != EntityModel::Kind::Entity)
                    walk(*inner, owner);
            }
        };
    for (const Part* part : modelledParts(model))
        walk(part->getEntity(), part->getEntity());
}

void CasePlan::checkPlaces()
{
    const Box space = grown(domain, positionTolerance);
    const std::string spaceName = enclosure->getEntity().describe();
    for (const Part* part : modelledParts(model)) {
        if (!hasPlace(*part))
            continue;
        const Box bounds = part->getBound().box();
        if (!isSolvedIn(*part, domain))
            findings.critical(part->getEntity(), "Misplaced", "it lies outside " + spaceName + ".");
        else if (!space.contains(bounds.min) || !space.contains(bounds.max))
            findings.warn(part->getEntity(), "Misplaced", "it reaches out of " + spaceName + ", and is cut off there.");
    }
}

} // namespace CFDGenerator
