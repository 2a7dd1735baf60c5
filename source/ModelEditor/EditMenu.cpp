#include "ModelEditor/EditMenu.h"

namespace DavoroDED {

void SignalConnector::addAction(const std::string& label, const std::string& text, QObject* receiver, const char* slot,
                                const std::string& identifier)
{
    receiver_ = receiver;
    actions_.push_back({label, text, slot, identifier});
}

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
