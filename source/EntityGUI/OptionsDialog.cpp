#include "EntityGUI/OptionsDialog.h"

#include "EntityGUI/LosingQuestion.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/UndoStack.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace DavoroDED {

OptionsDialog::OptionsDialog(EntityModel::Entity& entity, QWidget* parent, const QString& title)
    : OptionsDialog(EntityModel::Entities{&entity}, parent, title)
{
}

OptionsDialog::OptionsDialog(const EntityModel::Entities& entities, QWidget* parent, const QString& title)
    : QDialog(parent), error_(new QLabel(this))
{
    setObjectName("OptionsDialog");
    setWindowTitle(!title.isEmpty() || entities.empty() ? title
                                                        : QString::fromStdString(entities.front()->getType().getName()));
    error_->setObjectName("error");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    auto* layout = new QVBoxLayout(this);
    if (entities.empty())
        layout->addWidget(new QLabel(tr("There are no options to edit."), this), 1);
    for (EntityModel::Entity* entity : entities) {
        EntityModel::UndoStack& stack = entity->undoStack();
        if (std::find_if(undoDepths_.begin(), undoDepths_.end(), [&](const auto& depth) {
                return depth.first == &stack;
            }) == undoDepths_.end())
            undoDepths_.emplace_back(&stack, stack.getUndoStackSize());
        auto* sheet = new PropertySheet(this);
        if (entities.size() > 1)
            sheet->setObjectName(QString("PropertySheet %1").arg(sheets_.size() + 1));
        layout->addWidget(sheet, 1);
        sheet->setEntity(entity);
        connect(sheet, &PropertySheet::valueEdited, this, &OptionsDialog::slot_valueEdited);
        connect(sheet, &PropertySheet::editFailed, this, [this](const QString& reason) {
            error_->setText(reason);
            error_->show();
        });
        sheets_.push_back(sheet);
    }
    layout->addWidget(error_);
    resize(460, 520);
}

void OptionsDialog::addOKCancelButtons()
{
    if (buttons_)
        return;
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons_);
}

QPushButton* OptionsDialog::addExtraButton(const QString& text)
{
    if (!extraButtons_) {
        extraButtons_ = new QHBoxLayout;
        extraButtons_->addStretch(1);
        auto* box = static_cast<QVBoxLayout*>(layout());
        // Above OK and Cancel when they are there.
        box->insertLayout(buttons_ ? box->indexOf(buttons_) : box->count(), extraButtons_);
    }
    auto* button = new QPushButton(text, this);
    button->setObjectName(text);
    button->setAutoDefault(false);
    extraButtons_->insertWidget(extraButtons_->count() - 1, button);
    return button;
}

void OptionsDialog::slot_refreshOptions()
{
    for (PropertySheet* sheet : sheets_)
        sheet->slot_refresh();
}

void OptionsDialog::setAllOpen()
{
    for (PropertySheet* sheet : sheets_)
        sheet->expandAll();
}

void OptionsDialog::slot_valueEdited(const EntityModel::AttributePath& path)
{
    error_->hide();
    emit attributeEdited(QString::fromStdString(path.toString()));
    emit dataChanged();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !enterFinishes_ && !qobject_cast<QPushButton*>(focusWidget())) {
        event->accept();
        return;
    }
    // Escape, which a user may press once more than the edit of a value needed, would undo every value taken here:
    // the dialog asks first.
    if (escapeMayClose(*this, *event, edited(), tr("Close the dialog? The values typed in it are not kept."),
                       "closeOptions"))
        QDialog::keyPressEvent(event);
}

bool OptionsDialog::edited() const
{
    return std::ranges::any_of(undoDepths_, [](const auto& depth) { return depth.first->getUndoStackSize() > depth.second; });
}

void OptionsDialog::reject()
{
    for (auto& [stack, depth] : undoDepths_)
        while (stack->getUndoStackSize() > depth && stack->undo()) {
        }
    slot_refreshOptions();
    QDialog::reject();
}

} // namespace DavoroDED
