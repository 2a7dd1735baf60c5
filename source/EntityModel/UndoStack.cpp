#include "EntityModel/Model.h"

#include <algorithm>

namespace EntityModel {

void UndoStack::startOperation(std::string name)
{
    if (depth_++ == 0)
        open_.name = std::move(name);
}

void UndoStack::endOperation()
{
    if (depth_ == 0 || --depth_ > 0)
        return;
    if (!open_.edits.empty()) {
        undone_.clear();
        done_.push_back(std::move(open_));
    }
    open_ = {};
}

bool UndoStack::undo()
{
    return replay(done_, undone_);
}

bool UndoStack::redo()
{
    return replay(undone_, done_);
}

bool UndoStack::replay(std::vector<Step>& from, std::vector<Step>& to)
{
    if (depth_ > 0 || from.empty())
        return false;
    to.push_back(std::move(from.back()));
    from.pop_back();

    // Each replay runs the edits in the opposite order to the one before.
    std::ranges::reverse(to.back().edits);
    for (Edit& edit : to.back().edits) {
        edit.toggle();
        if (const auto& hook = edit.attribute->getRootOwner().model().changeHook)
            hook(*edit.attribute);
    }
    return true;
}

void UndoStack::clearStacks()
{
    done_.clear();
    undone_.clear();
    open_.edits.clear();
    open_.changed.clear();
}

void UndoStack::noteChanged(const Entities& entities)
{
    if (isRecording())
        for (const Entity* entity : entities)
            if (open_.changed.empty() || open_.changed.back() != entity->getID())
                open_.changed.push_back(entity->getID());
}

std::unordered_set<ID> UndoStack::getChangedEntities() const
{
    std::unordered_set<ID> changed(open_.changed.begin(), open_.changed.end());
    for (const Step& step : done_)
        changed.insert(step.changed.begin(), step.changed.end());
    return changed;
}

} // namespace EntityModel
