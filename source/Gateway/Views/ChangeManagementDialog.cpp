#include "Gateway/Views/ChangeManagementDialog.h"

#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/LosingQuestion.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace Gateway {

ChangeManagementDialog::ChangeManagementDialog(QWidget* parent) : QDialog(parent), list_(new DavoroDED::ListView(this))
{
    setObjectName("Change Management");
    setSizeGripEnabled(true);
    setWindowTitle(tr("Change Management"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("OK");
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize(400, 800), list_);
}

ChangeManagementDialog::~ChangeManagementDialog()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

void ChangeManagementDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape, as Cancel, takes back every option added, removed or changed here: where anything was, the dialog asks
    // first, which its plain form did not.
    if (DavoroDED::escapeMayClose(*this, *event, editing_ && editing_->hasOpenChanges(),
                                  tr("Close the dialog? The changes made in it are not kept."),
                                  "closeChangeManagement"))
        QDialog::keyPressEvent(event);
}

bool ChangeManagementDialog::editChangeManagementOptions(EntityModel::Entity* source)
{
    if (!source)
        return false;
    const EntityModel::TypeRef link("Change Management Options");
    if (source->findAttribute(link))
        list_->setLink(source, link);
    EntityModel::UndoStack& stack = source->undoStack();
    EntityModel::Entity* root = EntityModel::EntityEditor::getRootEntity();
    // The editor's root is the top of the source's model, whose undo stack takes the edits; for a source that stands
    // alone, as the data-source widget hands it, that is the source itself.
    EntityModel::EntityEditor::setRootEntity(&source->getRootOwner());
    const std::size_t before = stack.getUndoStackSize();
    // The edits made in the dialog become one step, which a cancel takes back whole. The model keeps no attribute
    // caches, so an undo leaves nothing to clear.
    stack.startOperation("Edit Change Management Options");
    editing_ = &stack;
    const bool accepted = exec() == QDialog::Accepted;
    editing_ = nullptr;
    stack.endOperation();
    if (!accepted && stack.getUndoStackSize() > before)
        stack.undo();
    EntityModel::EntityEditor::setRootEntity(root);
    return accepted;
}

} // namespace Gateway
