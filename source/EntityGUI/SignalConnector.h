#pragma once

#include <QObject>

#include <string>
#include <vector>

namespace EntityModel {
class DataFactory;
class TypeRef;
} // namespace EntityModel

namespace DavoroDED {

/// A provider of editing commands on entities: the Edit menu makes an action of each of its actions, calling the
/// receiver's slot. A connector is a Qt object through a base of its own (its first), so that the libraries that offer
/// connectors need not link the editor; this class is whole in its header for the same reason.
class SignalConnector {
public:
    struct Action {
        std::string label;
        std::string text;
        std::string slot; ///< in Qt's encoded form: "1slot_x()"
        std::string identifier;
    };

    virtual ~SignalConnector() = default;
    /// Whether it serves entities of the type (of the given name); none unless a connector says otherwise.
    virtual bool canConnect(const EntityModel::TypeRef& /*type*/, const std::string& /*name*/) const { return false; }
    /// Whether the definitions hold what its actions work on; the menu shows them disabled otherwise.
    virtual bool isAvailable(const EntityModel::DataFactory& /*factory*/) const { return true; }

    void addAction(const std::string& label, const std::string& text, QObject* receiver, const char* slot,
                   const std::string& identifier)
    {
        receiver_ = receiver;
        actions_.push_back({label, text, slot, identifier});
    }
    const std::vector<Action>& actions() const { return actions_; }
    QObject* receiver() const { return receiver_; }

private:
    QObject* receiver_ = nullptr;
    std::vector<Action> actions_;
};

} // namespace DavoroDED
