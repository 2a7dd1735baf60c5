#include "EntityGUI/ObserverManager.h"

#include <algorithm>

namespace DavoroDED {

namespace {

/// The views live on the GUI thread, as do the edits that they follow.
std::vector<Observer*>& observers()
{
    static std::vector<Observer*> list;
    return list;
}

} // namespace

Observer::Observer()
{
    ObserverManager::attach(this);
}

Observer::~Observer()
{
    ObserverManager::detach(this);
}

void ObserverManager::install()
{
    EntityModel::EntityEditor::setChangeObserver(&ObserverManager::notify);
}

void ObserverManager::notify(const ChangeSet& changes)
{
    // An observer may end another, or itself, while it hears: walk a copy and skip those that left.
    const std::vector<Observer*> current = observers();
    for (Observer* observer : current)
        if (std::ranges::find(observers(), observer) != observers().end())
            observer->entitiesChanged(changes);
}

std::size_t ObserverManager::observerCount()
{
    return observers().size();
}

void ObserverManager::attach(Observer* observer)
{
    if (observers().empty())
        install();
    observers().push_back(observer);
}

void ObserverManager::detach(Observer* observer)
{
    std::erase(observers(), observer);
}

} // namespace DavoroDED
