#include "ModelEditor/EditMenu.h"

namespace DavoroDED {

namespace {
std::vector<std::unique_ptr<SignalConnector>>& registry()
{
    static std::vector<std::unique_ptr<SignalConnector>> connectors;
    return connectors;
}
} // namespace

void EditMenu::registerSignalConnector(SignalConnector* connector)
{
    registry().emplace_back(connector);
}

const std::vector<std::unique_ptr<SignalConnector>>& EditMenu::signalConnectors()
{
    return registry();
}

void EditMenu::clearSignalConnectors()
{
    registry().clear();
}

} // namespace DavoroDED
