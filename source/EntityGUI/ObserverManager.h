#pragma once

#include "EntityModel/EntityEditor.h"

#include <vector>

namespace DavoroDED {

using ChangeSet = EntityModel::EntityEditor::ChangeSet;

/// A view that follows the model: after every edit through `EntityEditor` it hears once what changed.
class Observer {
public:
    Observer();
    virtual ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    virtual void entitiesChanged(const ChangeSet& changes) = 0;
};

/// Hands each change set of the entity editor to every observer, in the order in which they began to observe.
class ObserverManager {
public:
    /// Makes the manager the editor's observer; the first observer does it too.
    static void install();
    static void notify(const ChangeSet& changes);
    static std::size_t observerCount();

private:
    friend Observer;
    static void attach(Observer* observer);
    static void detach(Observer* observer);
};

} // namespace DavoroDED
