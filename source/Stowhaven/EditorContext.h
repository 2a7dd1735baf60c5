#pragma once

#include "EntityModel/Entity.h"

class QWidget;

namespace Tools {
class ToolProgress;
}

/// What the model editor of a process shares with the store's client: its main window, its progress display and
/// the current selection. A program without an editor (Rovarozez) leaves all of them null or empty. GUI thread only.
namespace EditorContext {

/// The editor's main window, or null. Not owned.
QWidget* mainWindow();
void setMainWindow(QWidget* window);
/// The editor's progress display, or null. Not owned.
Tools::ToolProgress* progress();
void setProgress(Tools::ToolProgress* progress);
/// The entities selected in the editor, in selection order.
const EntityModel::Entities& selectedEntities();
void setSelectedEntities(EntityModel::Entities entities);

} // namespace EditorContext
