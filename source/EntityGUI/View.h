#pragma once

#include "EntityModel/Entity.h"

#include <string>

class QWidget;

namespace DavoroDED {

/// A view of a multi-view panel: a widget that shows some entities, such as a property sheet or a plot. The panel
/// titles it by its name and hands it the entities to show.
class View {
public:
    virtual ~View() = default;

    virtual QWidget* widget() = 0;
    virtual std::string getName() const = 0;
    virtual bool canView(const EntityModel::Entity& entity) const = 0;
    /// Shows those of the entities that it can view; none shows nothing.
    virtual void showMultipleEntities(const EntityModel::Entities& entities) = 0;
    /// A new view of the same kind, for the parent or, without one, for this view's parent.
    virtual View* clone(QWidget* parent) const = 0;

    virtual bool hasTabularData() const { return false; }
    /// Throws `std::runtime_error` when the table cannot be written.
    virtual void exportTabularData(const std::string& path) { (void)path; }
};

} // namespace DavoroDED
