#include "EntityGUI/OptionsDialog.h"

#include "EntityGUI/PropertySheet.h"
#include "EntityModel/UndoStack.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DavoroDED {

OptionsDialog::OptionsDialog(EntityModel::Entity& entity, QWidget* parent, const QString& title)
    : QDialog(parent), entity_(entity), sheet_(new PropertySheet(this)), error_(new QLabel(this)),
      undoDepth_(entity.undoStack().getUndoStackSize())
{
    setObjectName("OptionsDialog");
    setWindowTitle(title.isEmpty() ? QString::fromStdString(entity.getType().getName()) : title);
    error_->setObjectName("error");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sheet_, 1);
    layout->addWidget(error_);
    sheet_->setEntity(&entity);
    connect(sheet_, &PropertySheet::valueEdited, this, &OptionsDialog::slot_valueEdited);
    connect(sheet_, &PropertySheet::editFailed, this, [this](const QString& reason) {
        error_->setText(reason);
        error_->show();
    });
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
    sheet_->slot_refresh();
}

void OptionsDialog::setAllOpen()
{
    sheet_->expandAll();
}

void OptionsDialog::slot_valueEdited(const EntityModel::AttributePath& path)
{
    error_->hide();
    emit attributeEdited(QString::fromStdString(path.toString()));
    emit dataChanged();
}

void OptionsDialog::reject()
{
    EntityModel::UndoStack& stack = entity_.undoStack();
    while (stack.getUndoStackSize() > undoDepth_ && stack.undo()) {
    }
    sheet_->slot_refresh();
    QDialog::reject();
}

} // namespace DavoroDED
