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
