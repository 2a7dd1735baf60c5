#pragma once

#include "EntityGUI/View.h"

namespace DavoroDED {

class PropertySheet;

/// A property sheet as a view of a multi-view panel: it shows the first of the entities that it is given.
class PropertySheetView : public View {
public:
    explicit PropertySheetView(PropertySheet* sheet) : sheet_(sheet) {}
    QWidget* widget() override;
    std::string getName() const override { return "Properties"; }
    bool canView(const EntityModel::Entity&) const override { return true; }
    void showMultipleEntities(const EntityModel::Entities& entities) override;
    View* clone(QWidget* parent) const override;
    PropertySheet* sheet() const { return sheet_; }

private:
    PropertySheet* sheet_;
};

} // namespace DavoroDED
