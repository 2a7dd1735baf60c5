#include "CFDGenerator/Collisions.h"

#include "CFDGenerator/Placement.h"

#include <algorithm>

namespace CFDGenerator {

namespace {

/// m. Sizes are rounded in catalogues, so parts that overlap by less only touch.
constexpr double touching = 1e-6;

struct Item {
    const Part* part;
    Box box;           ///< a sheet is given a thickness
    std::size_t order; ///< in the model: of a pair, the later reports
    bool fillsBox;     ///< so that no point need be tested
};

/// Spaces hold other parts, and dividers may be crossed and pierced.
bool takesUpSpace(const Part& part)
{
    const TypeRef type = part.getType();
    return part.getGeometry() && type != Room_t && type != Test_Chamber_t && type != Chassis_t &&
           type != Raised_Floor_t && !(type == Partition_Wall_t && isSheet(part));
}

Box solidBoxOf(const Part& part)
{
    Box box = part.getBound().box();
    for (int axis = 0; axis < 3; ++axis) {
        const double shrink = box.width(axis) > 4 * touching ? touching : -touching / 2;
        box.min[axis] += shrink;
        box.max[axis] -= shrink;
    }
    if (part.getType() == Floor_Grille_t)
        box.max.y += 4 * touching; // it meets what stands on it
    return box;
}

/// Shapes that do not fill their bounds are tested at a lattice of points of the space that the bounds share.
bool collide(const Item& a, const Item& b)
{
    if (!a.box.overlaps(b.box))
        return false;
    const Box shared{componentMax(a.box.min, b.box.min), componentMin(a.box.max, b.box.max)};
    if (a.fillsBox && b.fillsBox)
        return true;
    const auto holds = [](const Item& item, const Point& point) { return item.fillsBox || item.part->contains(point); };
    constexpr int n = 8;
    for (int i = 0; i < n * n * n; ++i) {
        Point point;
        for (int axis = 0, rest = i; axis < 3; ++axis, rest /= n)
            point[axis] = shared.min[axis] + (rest % n + 0.5) / n * shared.width(axis);
        if (holds(a, point) && holds(b, point))
            return true;
    }
    return false;
}

/// A hierarchy of bounds: the items are split at their median along the longest axis, and each node is a range of them.
class BoundsTree {
public:
    explicit BoundsTree(std::vector<Item> items) : items_(std::move(items)), bounds_(items_.size())
    {
        split(0, items_.size());
    }

    template <class Visit>
    void forEachNear(const Box& box, Visit visit) const
    {
        search(0, items_.size(), box, visit);
    }

private:
    void split(std::size_t first, std::size_t last)
    {
        if (first == last)
            return;
        const std::size_t middle = (first + last) / 2;
        Box& bounds = bounds_[middle] = Box::inverted();
        for (std::size_t i = first; i < last; ++i) {
            bounds.expand(items_[i].box.min);
            bounds.expand(items_[i].box.max);
        }
        const int axis = CFDGeometry::largestComponentAxis(bounds.size());
        std::ranges::nth_element(items_.begin() + first, items_.begin() + middle, items_.begin() + last, {},
                                 [axis](const Item& item) { return item.box.centre()[axis]; });
        split(first, middle);
        split(middle + 1, last);
    }

    template <class Visit>
    void search(std::size_t first, std::size_t last, const Box& box, Visit& visit) const
    {
        const std::size_t middle = (first + last) / 2;
        if (first == last || !bounds_[middle].overlaps(box))
            return;
        visit(items_[middle]);
        search(first, middle, box, visit);
        search(middle + 1, last, box, visit);
    }

    std::vector<Item> items_;
    std::vector<Box> bounds_; ///< of the range whose middle is at that position
};

} // namespace

void findCollisions(const Part& model, const CollisionRules& rules, Findings& findings,
                    const std::set<const Entity*>& leftOut)
{
    std::vector<Item> items;
    for (const Part* part : modelledParts(model))
        if (takesUpSpace(*part) && !rules.isIgnored(part->getEntity()) && !leftOut.contains(&part->getEntity()))
            items.push_back({part, solidBoxOf(*part), items.size(), isAlignedBox(*part) || isSheet(*part)});

    const BoundsTree tree(items);
    const std::string label = "Overlap";
    // Beyond the findings that are listed, those of thousands of pairs in one place are only counted.
    bool listsMore = findings.listsMore(label);
    long long unlistedCritical = 0, unlistedReported = 0;
    for (const Item& item : items) {
        const Entity& entity = item.part->getEntity();
        tree.forEachNear(item.box, [&](const Item& near) {
            if (near.order >= item.order)
                return;
            const Entity& other = near.part->getEntity();
            // Equipment stands within its cabinet, and a package's solids within the package.
            const bool isHeld = entity.isWithin(other) && !other.is(PCB_t);
            if (isHeld || !collide(item, near))
                return;
            const auto verdict = rules.judgeKept(entity, other);
            const bool isCritical = verdict == CollisionRules::Verdict::Critical;
            if (verdict == CollisionRules::Verdict::Allowed)
                return;
            if (!listsMore) {
                ++(isCritical ? unlistedCritical : unlistedReported);
                return;
            }
            const std::string message = "it overlaps " + other.describe() + ".";
            if (isCritical)
                findings.critical(entity, label, message);
            else
                findings.warn(entity, label, message);
            listsMore = findings.listsMore(label);
        });
    }
    if (!items.empty()) {
        const Entity& entity = items.front().part->getEntity();
        findings.countUnlisted(entity, label, EntityModel::Severity::Warning, unlistedReported);
        findings.countUnlisted(entity, label, EntityModel::Severity::Critical, unlistedCritical);
    }
}

} // namespace CFDGenerator
