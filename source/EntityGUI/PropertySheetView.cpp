#include "EntityGUI/PropertySheetView.h"

#include "EntityGUI/PropertySheet.h"

namespace DavoroDED {

QWidget* PropertySheetView::widget()
{
    return sheet_;
}

void PropertySheetView::showMultipleEntities(const EntityModel::Entities& entities)
{
    sheet_->setEntity(entities.empty() ? nullptr : entities.front());
}

View* PropertySheetView::clone(QWidget* parent) const
{
    return new PropertySheetView(new PropertySheet(parent ? parent : sheet_->parentWidget()));
}

} // namespace DavoroDED
