#pragma once

#include "EntityModel/Entity.h"

#include <memory>
#include <string>
#include <vector>

// The registries of the editor that hold what outside tools add: collision analysers, the links of the new-object
// toolbar and attachment filters. Each keeps what it is given for the rest of the run.

namespace Geometry {

/// Looks at a pair of colliding parts with knowledge of its own entity types; the collision rules give the verdict.
class CollisionAnalyser {
public:
    virtual ~CollisionAnalyser() = default;
    virtual std::string name() const = 0;
};

class CollisionDetector {
public:
    static void addAnalyser(std::unique_ptr<CollisionAnalyser> analyser);
    static const std::vector<std::unique_ptr<CollisionAnalyser>>& analysers();
    /// Empties the detector, as a new geometry layer starts.
    static void clear();
};

} // namespace Geometry

namespace DavoroDED {

class NewEntityToolbar {
public:
    /// Of an entity of `entityType` whose children include one of `childType`, a new `newObjectType` may be made,
    /// linked to that child by `link`.
    struct Link {
        std::string entityType, newObjectType, childType, link;
    };
    static void addNewObjectLinkForChildren(const std::string& entityType, const std::string& newObjectType,
                                            const std::string& childType, const std::string& link);
    static const std::vector<Link>& links();
    static void clear();
};

} // namespace DavoroDED

namespace EntityModel {

/// Says whether an entity may be attached to another, beyond what the definitions allow.
class AttachmentFilter {
public:
    virtual ~AttachmentFilter() = default;
    virtual bool allows(const Entity& attached, const Entity& target) const = 0;
};

class AttachmentHelper {
public:
    static void addAttachmentFilter(AttachmentFilter* filter);
    static const std::vector<std::unique_ptr<AttachmentFilter>>& attachmentFilters();
    /// True when every filter allows it.
    static bool allows(const Entity& attached, const Entity& target);
    static void clear();
};

} // namespace EntityModel
