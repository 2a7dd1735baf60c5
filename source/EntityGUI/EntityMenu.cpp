#include "EntityGUI/EntityMenu.h"

#include <QMenu>

namespace DavoroDED {

int EntityMenu::buildMenu(QMenu* menu, const QList<KvAction*>& actions, const EntityModel::Entities& selection,
                          bool showDisabled)
{
    if (!menu)
        return 0;
    int added = 0;
    bool separatorDue = false;
    for (KvAction* action : actions) {
        if (!action) {
            separatorDue = added > 0;
            continue;
        }
        const bool applies = action->appliesTo(selection);
        if (!applies && !showDisabled)
            continue;
        if (separatorDue)
            menu->addSeparator();
        separatorDue = false;
        action->setSelection(selection);
        action->setEnabled(applies);
        menu->addAction(action);
        ++added;
    }
    return added;
}

} // namespace DavoroDED
