#include "EntityGUI/KvAction.h"

#include <algorithm>

namespace DavoroDED {

KvAction::KvAction(const std::string& id, const QString& text, QObject* parent) : QAction(text, parent), id_(id)
{
    setObjectName(QString::fromStdString(id));
    connect(this, &QAction::triggered, this, [this] { emit triggeredOn(selection_); });
}

bool KvAction::appliesTo(const EntityModel::Entities& selection) const
{
    if (!types_.empty()) {
        if (selection.empty())
            return false;
        const bool allKnown = std::ranges::all_of(selection, [&](const EntityModel::Entity* entity) {
            return std::ranges::find(types_, entity->getType()) != types_.end();
        });
        if (!allKnown)
            return false;
    }
    return !condition_ || condition_(selection);
}

} // namespace DavoroDED
