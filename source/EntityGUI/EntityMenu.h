#pragma once

#include "EntityGUI/KvAction.h"

#include <QList>

class QMenu;

namespace DavoroDED {

/// Builds the context menu of a selection from a program's actions.
class EntityMenu {
public:
    /// Appends the actions, a null entry as a separator, each enabled when it applies to the selection; those that do
    /// not apply are left out unless `showDisabled`. No two separators follow each other. The number of actions added.
    static int buildMenu(QMenu* menu, const QList<KvAction*>& actions, const EntityModel::Entities& selection,
                         bool showDisabled = false);
};

} // namespace DavoroDED
