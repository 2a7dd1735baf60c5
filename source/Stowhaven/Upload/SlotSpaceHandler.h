#pragma once

#include "EntityModel/Entity.h"

#include <memory>

namespace ModelServer {

/// Finds the free slots of cabinets for the summaries of an upload. One serves all importers of the process: each
/// holds it, and the last one to go removes it, so that no importer works on with one that another has deleted.
class SlotSpaceHandler {
public:
    /// The process's handler, made when no importer holds one.
    static std::shared_ptr<SlotSpaceHandler> acquire();
    /// Whether one exists now.
    static bool installed();

    /// The slots of the cabinet's rails that no equipment fills: a slot counts as filled by each equipment item whose
    /// height reaches it from the slot that holds it.
    int freeSlots(const EntityModel::Entity& cabinet) const;
};

} // namespace ModelServer
