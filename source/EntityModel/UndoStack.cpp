#include "EntityModel/Model.h"

#include <algorithm>
#include <memory>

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

void UndoStack::addOperation(std::string name, std::function<void()> undo, std::function<void()> redo)
{
    if (disablers_ > 0)
        return;
    // Done when it is recorded: the first replay undoes it, the next redoes it.
    auto done = std::make_shared<bool>(true);
    Edit edit{nullptr, [done, undo = std::move(undo), redo = std::move(redo)] {
                  *done ? undo() : redo();
                  *done = !*done;
              }};
    if (depth_ > 0) {
        open_.edits.push_back(std::move(edit));
        return;
    }
    undone_.clear();
    done_.push_back({std::move(name), {std::move(edit)}});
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
    for (Edit& edit : to.back().edits)
        edit.toggle();
    return true;
}

void UndoStack::clearStacks()
{
    done_.clear();
    undone_.clear();
    open_.edits.clear();
}

} // namespace EntityModel
