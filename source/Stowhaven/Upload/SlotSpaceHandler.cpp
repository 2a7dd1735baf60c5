#include "Stowhaven/Upload/SlotSpaceHandler.h"

#include "EntityModel/Types.h"

#include <cmath>
#include <vector>

namespace ModelServer {

using namespace EntityModel;

namespace {

std::weak_ptr<SlotSpaceHandler>& shared()
{
    static std::weak_ptr<SlotSpaceHandler> handler;
    return handler;
}

} // namespace

std::shared_ptr<SlotSpaceHandler> SlotSpaceHandler::acquire()
{
    std::shared_ptr<SlotSpaceHandler> handler = shared().lock();
    if (!handler) {
        handler = std::make_shared<SlotSpaceHandler>();
        shared() = handler;
    }
    return handler;
}

bool SlotSpaceHandler::installed()
{
    return !shared().expired();
}

int SlotSpaceHandler::freeSlots(const Entity& cabinet) const
{
    const auto count = static_cast<int>(getStandardDoubleValue(&cabinet, Number_of_Slots_t, 0));
    std::vector<bool> filled(static_cast<std::size_t>(std::max(count, 0)) + 1, false);
    constexpr double unit = 1.75 * 0.0254; // 1 U, m
    for (const Entity* slot : cabinet.getOwnedChildEntitiesOfType(Slot_t, true)) {
        const auto first = static_cast<int>(getStandardDoubleValue(slot, Slot_Number_t, 0));
        for (const Entity* equipment : slot->getOwnedChildEntitiesOfType(IT_Equipment_t, false)) {
            const int units =
                std::max(1, static_cast<int>(std::lround(getStandardDoubleValue(equipment, Height_t, unit) / unit)));
            for (int n = first; n < first + units && n <= count; ++n)
                if (n >= 1)
                    filled[static_cast<std::size_t>(n)] = true;
        }
    }
    int free = 0;
    for (int n = 1; n <= count; ++n)
        free += filled[static_cast<std::size_t>(n)] ? 0 : 1;
    return free;
}

} // namespace ModelServer
