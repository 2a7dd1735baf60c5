#include "ModelEditor/UniqueIdCalculator.h"

#include "Geometry/Part.h"

#include <algorithm>
#include <map>
#include <set>

namespace DavoroDED {

using namespace EntityModel;

UniqueIdCalculator::UniqueIdCalculator(IDMode mode, std::vector<std::string> attributes)
    : mode_(mode), attributes_(std::move(attributes))
{
}

void UniqueIdCalculator::addLevelBoundary(const std::string& type)
{
    boundaries_.push_back(type);
}

const Entity& UniqueIdCalculator::scopeOf(const Entity& entity) const
{
    if (mode_ == IDMode::WithinBoundary)
        for (const Attribute* owner = entity.getOwnerEntity(); owner; owner = owner->getOwnerEntity()) {
            const auto& candidate = static_cast<const Entity&>(*owner);
            if (std::ranges::find(boundaries_, candidate.getType().getName()) != boundaries_.end())
                return candidate;
        }
    return entity.getRootOwner();
}

void UniqueIdCalculator::calculateDerivedData(Geometry::Part& root)
{
    calculate(root.getEntity().getRootOwner());
}

void UniqueIdCalculator::calculate(Entity& root) const
{
    const Entities all = root.getSubtree();
    for (const std::string& name : attributes_) {
        const TypeRef type(name);
        // Every value of each scope first, so that a new one never meets a later entity's.
        std::map<const Entity*, std::set<std::string>> taken;
        for (const Entity* entity : all)
            if (const Attribute* id = entity->findAttribute(type); id && id->isDefined() && !id->toString().empty())
                taken[&scopeOf(*entity)].insert(id->toString());
        std::map<const Entity*, std::set<std::string>> seen;
        for (Entity* entity : all) {
            Attribute* id = entity->findAttribute(type);
            if (!id || !id->isDefined() || id->isReadOnly())
                continue;
            const std::string value = id->toString();
            if (value.empty())
                continue;
            const Entity* scope = &scopeOf(*entity);
            if (seen[scope].insert(value).second)
                continue;
            std::string fresh;
            for (int n = 1; taken[scope].contains(fresh = value + "_" + std::to_string(n)); ++n) {
            }
            id->setValue(fresh);
            taken[scope].insert(fresh);
            seen[scope].insert(fresh);
        }
    }
}

} // namespace DavoroDED
