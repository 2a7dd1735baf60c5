#pragma once

class QKeyEvent;
class QString;
class QWidget;

namespace DavoroDED {

/// Asks `question` before something typed or running is lost, with No as the answer that Enter gives, so that a key
/// pressed once too often loses nothing. The text is shown as it is, never as markup. True only for a Yes that the user
/// chose. `name` names the box, for its tests.
bool askBeforeLosing(QWidget* parent, const QString& title, const QString& question, const QString& name);

/// For the key handler of a window that a plain Escape closes, and whose typed work the closing drops: where
/// `holdsWork`, a plain Escape asks `question` first. True where the key is to go on to the window (any other key, a
/// window with nothing typed, or a Yes); false where the user kept the work, and the key is taken.
bool escapeMayClose(QWidget& window, QKeyEvent& event, bool holdsWork, const QString& question, const QString& name);

} // namespace DavoroDED
