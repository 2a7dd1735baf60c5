#pragma once

#include "EntityModel/Entity.h"

namespace EntityModel {

/// The history of one model. Changes are recorded while a step is open. A value may change outside a step, but a change
/// of structure (entities, references, counts) outside one clears the history, which would no longer fit the model.
class UndoStack {
public:
    /// Steps nest; the outermost names the whole. One without changes is dropped.
    void startOperation(std::string name);
    void endOperation();
    /// An edit outside the model, such as one in a model store, that undo and redo repeat by these calls. It joins
    /// the open step, or else is a step of its own.
    void addOperation(std::string name, std::function<void()> undo, std::function<void()> redo);

    /// False when there is nothing to undo, or a step is open.
    bool undo();
    bool redo();
    std::size_t getUndoStackSize() const { return done_.size(); }
    /// Whether the step that is open holds a change, which its end makes a step to undo.
    bool hasOpenChanges() const { return depth_ > 0 && !open_.edits.empty(); }
    void clearStacks();

    bool isRecording() const { return depth_ > 0 && disablers_ == 0; }

private:
    friend Attribute;
    friend Entity;
    friend EntityLink;
    friend class UndoStackDisabler;

    struct Edit {
        Attribute* attribute;         ///< null for an edit outside the model
        std::function<void()> toggle; ///< its own inverse
    };
    struct Step {
        std::string name;
        std::vector<Edit> edits;
    };

    bool replay(std::vector<Step>& from, std::vector<Step>& to);

    std::vector<Step> done_;
    std::vector<Step> undone_;
    Step open_;
    int depth_ = 0;
    int disablers_ = 0;
};

/// Makes one undo step of all changes to the entity's model in its scope.
class UndoStackOpener {
public:
    UndoStackOpener(const Entity& entity, std::string name) : stack_(entity.undoStack())
    {
        stack_.startOperation(std::move(name));
    }
    ~UndoStackOpener() { stack_.endOperation(); }
    UndoStackOpener(const UndoStackOpener&) = delete;
    UndoStackOpener& operator=(const UndoStackOpener&) = delete;

private:
    UndoStack& stack_;
};

/// Nothing is recorded for the entity's model in its scope.
class UndoStackDisabler {
public:
    explicit UndoStackDisabler(const Entity& entity) : stack_(entity.undoStack()) { ++stack_.disablers_; }
    ~UndoStackDisabler() { --stack_.disablers_; }
    UndoStackDisabler(const UndoStackDisabler&) = delete;
    UndoStackDisabler& operator=(const UndoStackDisabler&) = delete;

private:
    UndoStack& stack_;
};

} // namespace EntityModel
