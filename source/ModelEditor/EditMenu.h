#pragma once

#include "EntityGUI/SignalConnector.h"

#include <memory>
#include <string>
#include <vector>

namespace DavoroDED {

/// The connectors whose actions follow Undo, Redo and Delete, in the order of registration; the menu keeps them.
class EditMenu {
public:
    static void registerSignalConnector(SignalConnector* connector);
    static const std::vector<std::unique_ptr<SignalConnector>>& signalConnectors();
    static void clearSignalConnectors();
};

} // namespace DavoroDED
