#pragma once

#include "EntityModel/DataFactory.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace DavoroDED {

/// A receiver of actions of the Edit menu, with the actions that it offers.
class SignalConnector : public QObject {
    Q_OBJECT
public:
    struct Action {
        std::string label;
        std::string text;
        std::string slot; ///< in Qt's encoded form: "1slot_x()"
        std::string identifier;
    };

    void addAction(const std::string& label, const std::string& text, QObject* receiver, const char* slot,
                   const std::string& identifier);
    const std::vector<Action>& actions() const { return actions_; }
    QObject* receiver() const { return receiver_; }
    /// Whether the definitions hold what its actions work on; the menu shows them disabled otherwise.
    virtual bool isAvailable(const EntityModel::DataFactory& factory) const = 0;

private:
    QObject* receiver_ = nullptr;
    std::vector<Action> actions_;
};

/// The connectors whose actions follow Undo, Redo and Delete, in the order of registration; the menu keeps them.
class EditMenu {
public:
    static void registerSignalConnector(SignalConnector* connector);
    static const std::vector<std::unique_ptr<SignalConnector>>& signalConnectors();
    static void clearSignalConnectors();
};

} // namespace DavoroDED
