#pragma once

#include "EntityModel/Entity.h"

class QString;
class QWidget;

namespace Profiling {
class ProfileManager;
}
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
/// How the program gives a window F1 help (its help system lies above this library). Without one, F1 does nothing.
using F1HelpInstaller = void (*)(QWidget* widget, const QString& topic, bool inDevStudio);
void setF1HelpInstaller(F1HelpInstaller installer);
/// F1 help for a window of the store's client, through the program's installer; with no topic, the window's name.
void setupF1Help(QWidget* widget, const QString& topic, bool inDevStudio);
/// A warning box whose text is shown as plain text: the texts of the store quote what its users wrote (the computer
/// and program of a lock, a model's name), which must never be drawn as markup, a link to click or an image.
void warn(QWidget* parent, const QString& title, const QString& text);
/// This library's tree of profiling sections, in which the store's client times its downloads once the program enables
/// it: the library keeps a copy of its own of the program's tree, which never sees them.
Profiling::ProfileManager& profile();

} // namespace EditorContext
