#pragma once

#include <QDialog>

namespace DavoroDED {
class ListView;
}
namespace EntityModel {
class Entity;
class UndoStack;
}

namespace Gateway {

/// Edits the change management options of a data source, the entities of its link "Change Management Options", as
/// one undoable step: Cancel takes back every edit made in it.
class ChangeManagementDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChangeManagementDialog(QWidget* parent);
    ~ChangeManagementDialog() override;

    /// Runs the dialog on the source's options; true when the user accepted.
    bool editChangeManagementOptions(EntityModel::Entity* source);
    DavoroDED::ListView* listView() const { return list_; }

protected:
    /// Escape asks before it takes back what was edited in the dialog, with No as the answer that Enter gives.
    void keyPressEvent(QKeyEvent* event) override;

private:
    DavoroDED::ListView* list_;
    /// The undo stack of the source being edited, while the dialog runs.
    EntityModel::UndoStack* editing_ = nullptr;
};

} // namespace Gateway
